// The look sweep (support/look_sweep.h) in Turkish.
#include "support/look_sweep.h"
#include "support/test_main.h"

class LookSweepTr : public LookSweep {
    Q_OBJECT
public:
    LookSweepTr() : LookSweep(QStringLiteral("tr")) {}
};

QRD_TEST_MAIN(LookSweepTr)
#include "test_look_sweep_tr.moc"
