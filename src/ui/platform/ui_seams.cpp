/*
 * Fills the seams registry with the toolkit's implementations, handing the registry ownership of
 * each one through a unique_ptr.
 */
#include "ui/platform/ui_seams.h"

#include "core/seams.h"
#include "platform/media_sound_player.h"
#include "ui/platform/ui_file_dialogs.h"
#include "ui/platform/ui_print_service.h"

void installUiSeams() {
    seams::setDialogs(std::make_unique<UiFileDialogs>());
    seams::setPrintService(std::make_unique<UiPrintService>());
    seams::setSound(std::make_unique<MediaSoundPlayer>());
}
