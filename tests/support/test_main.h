#pragma once
// The tests of one folder (unit, ui, server) make one program. Each test file registers its test
// class under its file's name (".../test_home_frame.cpp" is "home_frame"), and the program runs the
// test its first argument names, with the rest as Qt Test's arguments:
//     tests/qrd_tests_ui home_frame -v2 someCase
// CTest starts one process per test, so no test sees another's state.
#include <QApplication>
#include <QCoreApplication>
#include <QTest>
#include <type_traits>

// A wait of Qt Test's that names no limit guards against a hang, never a speed: it gives the
// condition a minute, not Qt's 5 seconds, since the suite runs on busy machines (a wait that means
// a limit names it with the _WITH_TIMEOUT form).
inline constexpr int kTestWaitMs = 60000;
#undef QTRY_VERIFY
#define QTRY_VERIFY(expr) QTRY_VERIFY_WITH_TIMEOUT(expr, kTestWaitMs)
#undef QTRY_VERIFY2
#define QTRY_VERIFY2(expr, messageExpression) QTRY_VERIFY2_WITH_TIMEOUT(expr, messageExpression, kTestWaitMs)
#undef QTRY_COMPARE
#define QTRY_COMPARE(expr, expected) QTRY_COMPARE_WITH_TIMEOUT(expr, expected, kTestWaitMs)

namespace testmain {

// `file` is the test's source file (Qt Test's main source path).
using Run = int (*)(int argc, char** argv, const char* file);

// Adds `run` under the name of the source file `file`; a name taken twice ends the program.
bool add(const char* file, Run run);

// The program's main: runs the test argv[1] names, or lists the tests.
int main(int argc, char** argv);

// Qt Test's own main, as QTEST_MAIN, QTEST_GUILESS_MAIN and QTEST_APPLESS_MAIN make it: the test
// class's static initMain() (when it has one) before any Qt object, then the application object
// (none for App = void) at 96 dots per inch, the test object, the main source path, and the run.
template <typename App, typename Test>
int run(int argc, char** argv, const char* file) {
    if constexpr (requires { Test::initMain(); }) Test::initMain();
    if constexpr (std::is_void_v<App>) {
        Test test;
        QTest::setMainSourcePath(file);
        return QTest::qExec(&test, argc, argv);
    } else {
        App app(argc, argv);
        app.setAttribute(Qt::AA_Use96Dpi, true);
#ifdef QT_KEYPAD_NAVIGATION
        if constexpr (std::is_same_v<App, QApplication>) QApplication::setNavigationMode(Qt::NavigationModeNone);
#endif
        Test test;
        QTest::setMainSourcePath(file);
        const int failed = QTest::qExec(&test, argc, argv);
        // A wait that the last test's cleanup ended (its window closed, its dialog dismissed)
        // resumes its coroutine from the event loop, which runs no more: it is let finish here,
        // as it would in the running application.
        QCoreApplication::sendPostedEvents();
        return failed;
    }
}

} // namespace testmain

// In place of QTEST_MAIN, QTEST_GUILESS_MAIN and QTEST_APPLESS_MAIN.
#define QRD_TEST_MAIN(Test) \
    static const bool qrdTestAdded##Test = testmain::add(__FILE__, &testmain::run<QApplication, Test>);
#define QRD_TEST_GUILESS_MAIN(Test) \
    static const bool qrdTestAdded##Test = testmain::add(__FILE__, &testmain::run<QCoreApplication, Test>);
#define QRD_TEST_APPLESS_MAIN(Test) \
    static const bool qrdTestAdded##Test = testmain::add(__FILE__, &testmain::run<void, Test>);
