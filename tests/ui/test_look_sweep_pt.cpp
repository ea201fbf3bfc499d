// The look sweep (support/look_sweep.h) in Portuguese.
#include "support/look_sweep.h"
#include "support/test_main.h"

class LookSweepPt : public LookSweep {
    Q_OBJECT
public:
    LookSweepPt() : LookSweep(QStringLiteral("pt")) {}
};

QRD_TEST_MAIN(LookSweepPt)
#include "test_look_sweep_pt.moc"
