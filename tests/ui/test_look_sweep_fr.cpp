// The look sweep (support/look_sweep.h) in French.
#include "support/look_sweep.h"
#include "support/test_main.h"

class LookSweepFr : public LookSweep {
    Q_OBJECT
public:
    LookSweepFr() : LookSweep(QStringLiteral("fr")) {}
};

QRD_TEST_MAIN(LookSweepFr)
#include "test_look_sweep_fr.moc"
