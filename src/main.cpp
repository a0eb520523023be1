/*
 * Hands the arguments to AppEntry::run and returns its exit code.
 */
#include "app/AppEntry.h"

int main(int argc, char** argv) { return AppEntry::run(argc, argv); }
