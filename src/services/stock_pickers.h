#pragma once

#include "core/api_service.h"
#include "models/frame_model.h"
#include "models/lens_model.h"

#include <QCoroTask>
#include <QString>
#include <optional>
#include <vector>

// What the order form's lens and frame pickers compute: the options for a typed text, the
// suggested lenses for an eye's powers, the texts they show, the stock badges, and the lookups
// on the backend.
namespace lenspicker {

enum class Badge { Suggested, OutOfStock, Low, InStock };

// Brand, type, sphere, cylinder and axis joined by blanks: what a typed text is searched in.
QString searchText(const LensModel& lens);
// Whether the lens matches the eye's powers; a power of 0 (or no number) does not count.
bool isSuggested(const LensModel& lens, const QString& eyeSph, const QString& eyeCyl);
// The lenses whose search text holds the trimmed text (any letter case), the suggested ones first.
std::vector<LensModel> options(const std::vector<LensModel>& lenses, const QString& text, const QString& eyeSph,
                               const QString& eyeCyl);
Badge badge(const LensModel& lens, bool suggested);
// The field's text after a pick from the list, or (fromCode) after a lens was found by its code.
QString pickedText(const LensModel& lens, bool fromCode);
// The field's text when it is refilled for a chosen lens.
QString refillText(const LensModel& lens);
QString rowTitle(const LensModel& lens);
QString rowSubtitle(const LensModel& lens);
// The first lens whose barcode is exactly the code.
std::optional<LensModel> byBarcode(const std::vector<LensModel>& lenses, const QString& code);
// GET /api/inventory/lens for the code; nullopt when the lookup failed or was not made (no
// stored owner id).
QCoro::Task<std::optional<std::vector<LensModel>>> lookup(QString code);

} // namespace lenspicker

namespace framepicker {

enum class Badge { OutOfStock, Low, InStock };

// The frames offered for an empty field: the first ten.
std::vector<FrameModel> firstFrames(const std::vector<FrameModel>& frames);
QString fieldText(const FrameModel& frame);
QString rowTitle(const FrameModel& frame);
QString rowSubtitle(const FrameModel& frame);
Badge badge(const FrameModel& frame);
// The first frame whose barcode or model number is exactly the code.
std::optional<FrameModel> byCode(const std::vector<FrameModel>& frames, const QString& code);
// The relative address of the frame search: the text form-encoded (a blank as "+").
QString searchPath(const QString& text, const QString& userId);
// What a frame search brought: the frames the backend found, or why none could be asked for
// (offline with nothing kept, a failure), which is not the same as finding none.
struct Found {
    std::vector<FrameModel> frames;
    std::optional<NotLoaded> notLoaded;
};
QCoro::Task<Found> search(QString text);

} // namespace framepicker
