// The protobuf-c code generated from crash_report.proto (protoc-c --c_out=.), compiled as C++ so the
// library stays a C++-only target. Regenerate both files together when the message changes.
#include "platform/analytics/crash_report.pb-c.inc"
