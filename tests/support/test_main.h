#pragma once
// The tests of one folder (unit, ui, server) make one program. Each test file registers its test
// class under its file's name (".../test_home_frame.cpp" is "home_frame"), and the program runs the
// test its first argument names, with the rest as Qt Test's arguments:
//     tests/qrd_tests_ui home_frame -v2 someCase
// CTest starts one process per test, so no test sees another's state.
#include <QApplication>
#include <QCoreApplication>
#include <QTest>

namespace testmain {

using Run = int (*)(int argc, char** argv);

// Adds `run` under the name of the source file `file`; a name taken twice ends the program.
bool add(const char* file, Run run);

// The program's main: runs the test argv[1] names, or lists the tests.
int main(int argc, char** argv);

// As Qt Test's own main: the application object Qt Test would make, at 96 dots per inch.
template <typename App, typename Test>
int run(int argc, char** argv) {
    App app(argc, argv);
    app.setAttribute(Qt::AA_Use96Dpi, true);
    Test test;
    return QTest::qExec(&test, argc, argv);
}

template <typename Test>
int runWithoutApplication(int argc, char** argv) {
    Test test;
    return QTest::qExec(&test, argc, argv);
}

} // namespace testmain

// In place of QTEST_MAIN, QTEST_GUILESS_MAIN and QTEST_APPLESS_MAIN.
#define QRD_TEST_MAIN(Test) \
    static const bool qrdTestAdded##Test = testmain::add(__FILE__, &testmain::run<QApplication, Test>);
#define QRD_TEST_GUILESS_MAIN(Test) \
    static const bool qrdTestAdded##Test = testmain::add(__FILE__, &testmain::run<QCoreApplication, Test>);
#define QRD_TEST_APPLESS_MAIN(Test) \
    static const bool qrdTestAdded##Test = testmain::add(__FILE__, &testmain::runWithoutApplication<Test>);
