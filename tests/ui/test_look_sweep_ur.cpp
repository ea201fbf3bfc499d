// The look sweep (support/look_sweep.h) in Urdu.
#include "support/look_sweep.h"
#include "support/test_main.h"

class LookSweepUr : public LookSweep {
    Q_OBJECT
public:
    LookSweepUr() : LookSweep(QStringLiteral("ur")) {}
};

QRD_TEST_MAIN(LookSweepUr)
#include "test_look_sweep_ur.moc"
