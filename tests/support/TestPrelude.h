#pragma once

// What every test file sees first: the Qt modules, QtTest and GoogleTest. It is the test support's
// precompiled header when precompiled headers are on, and a forced include when they are off.
#include <QtCore>
#include <QtGui>
#include <QtNetwork>
#include <QtTest>
#include <QtWidgets>
#include <gmock/gmock.h>
#include <gtest/gtest.h>
