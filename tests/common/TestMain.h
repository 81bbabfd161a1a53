#pragma once

#include "TestHome.h"
#include "TestLogging.h"

#include <QApplication>
#include <QtTest>

// QTEST_MAIN in a home of the test's own (TestHome), with the test binary's
// logging set up first.
#define OVT_TEST_MAIN(TestObject) \
    int main(int argc, char *argv[]) \
    { \
        const TestHome home(argc, argv); \
        if (!home.isReady()) \
            return 1; \
        initTestLogging(); \
        QApplication app(argc, argv); \
        app.setAttribute(Qt::AA_Use96Dpi, true); \
        TestObject tc; \
        QTEST_SET_MAIN_SOURCE_PATH \
        return QTest::qExec(&tc, argc, argv); \
    }
