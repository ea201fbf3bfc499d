#pragma once

class QApplication;

// Starts the application inside an existing QApplication and answers the exit code.
int runApplication(QApplication& app);
