// The look sweep (support/look_sweep.h) in Arabic.
#include "support/look_sweep.h"
#include "support/test_main.h"

class LookSweepAr : public LookSweep {
    Q_OBJECT
public:
    LookSweepAr() : LookSweep(QStringLiteral("ar")) {}
};

QRD_TEST_MAIN(LookSweepAr)
#include "test_look_sweep_ar.moc"
