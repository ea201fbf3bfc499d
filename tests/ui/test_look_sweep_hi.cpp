// The look sweep (support/look_sweep.h) in Hindi.
#include "support/look_sweep.h"
#include "support/test_main.h"

class LookSweepHi : public LookSweep {
    Q_OBJECT
public:
    LookSweepHi() : LookSweep(QStringLiteral("hi")) {}
};

QRD_TEST_MAIN(LookSweepHi)
#include "test_look_sweep_hi.moc"
