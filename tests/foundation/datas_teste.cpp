// The one reader of the backend's times.
#include <gtest/gtest.h>

#include "app/foundation/datas.h"
#include "app/foundation/falha_dados.h"

namespace {

TEST(Datas, FormasDoBackend) {
  const QDateTime base(QDate(2026, 3, 9), QTime(14, 5, 7, 123), Qt::UTC);
  struct Caso {
    const char* texto;
    std::optional<QDateTime> esperado;
  };
  // The offsets are applied: 11:05 at -03:00 and 16:35 at +0230 are both 14:05 UTC. Digits after
  // the milliseconds are dropped, so .123456789 equals .123. A date that does not exist, such as
  // 30 February, gives no value and is not moved into March.
  const Caso casos[] = {
      {"2026-03-09T14:05:07.123456+00:00", base},
      {"2026-03-09T14:05:07.123Z", base},
      {"2026-03-09T14:05:07.123456789Z", base},
      {"2026-03-09T14:05:07.123456", base},  // no zone: the backend means UTC
      {"2026-03-09 14:05:07.123456+00", base},
      {"2026-03-09T11:05:07.123-03:00", base},
      {"2026-03-09T16:35:07.123+0230", base},
      {"2026-03-09T14:05:07Z", base.addMSecs(-123)},
      {"2026-02-30T14:05:07Z", std::nullopt},
      {"2026-03-09T25:05:07Z", std::nullopt},
      {"2026-03-09T14:05:07+24:00", std::nullopt},
      {"ontem", std::nullopt},
      {"", std::nullopt},
  };
  for (const Caso& c : casos) {
    SCOPED_TRACE(c.texto);
    const std::optional<QDateTime> d = datas::instante(QString::fromLatin1(c.texto));
    // Stops the test when just one side has a value, so neither optional is read while empty.
    ASSERT_EQ(d.has_value(), c.esperado.has_value());
    if (d) {
      EXPECT_EQ(d->toMSecsSinceEpoch(), c.esperado->toMSecsSinceEpoch());
      // The result is in UTC even when the text carried another offset.
      EXPECT_EQ(d->timeSpec(), Qt::UTC);
    }
  }
  // The data layer's reader is the same one.
  EXPECT_EQ(dados::instanteMs(QStringLiteral("2026-03-09T14:05:07.123456")), base.toMSecsSinceEpoch());
}

}  // namespace
