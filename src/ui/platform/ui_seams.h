#pragma once

// Installs the real dialogs, print dialog and sound player into the seams registry. Called once
// at start-up, after the QApplication exists (the non-UI layer's defaults cancel dialogs and stay
// silent).
void installUiSeams();
