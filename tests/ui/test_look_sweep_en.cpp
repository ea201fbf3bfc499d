// The look sweep (support/look_sweep.h) in English.
#include "support/look_sweep.h"
#include "support/test_main.h"

class LookSweepEn : public LookSweep {
    Q_OBJECT
public:
    LookSweepEn() : LookSweep(QStringLiteral("en")) {}
};

QRD_TEST_MAIN(LookSweepEn)
#include "test_look_sweep_en.moc"
