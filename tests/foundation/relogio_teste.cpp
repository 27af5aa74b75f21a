#include "tests/support/relogio_falso.h"

#include <gtest/gtest.h>

#include "tests/support/qcoro_teste.h"

TEST(RelogioFalso, DisparaEmOrdemEPeriodico) {
  RelogioFalso r;
  QObject dono;
  QStringList ordem;
  Temporizador* periodico = Relogio::i().criarTemporizador(&dono);
  QObject::connect(periodico, &Temporizador::disparou, [&] { ordem << QStringLiteral("p%1").arg(r.monotonicoMs()); });
  periodico->iniciar(5000);
  depoisDe(&dono, 7000, [&] { ordem << QStringLiteral("u%1").arg(r.monotonicoMs()); });
  r.avancar(12000);
  EXPECT_EQ(ordem, (QStringList{QStringLiteral("p5000"), QStringLiteral("u7000"), QStringLiteral("p10000")}));
  EXPECT_EQ(Relogio::i().agoraUtc(), QDateTime(QDate(2026, 1, 5), QTime(12, 0, 12), Qt::UTC));
  EXPECT_EQ(r.ativos(), 1);
}

TEST(RelogioFalso, EsperarTerminaCedoQuandoOContextoMorre) {
  RelogioFalso r;
  auto* ctx = new QObject;
  std::optional<bool> resultado;
  auto tarefa = [&]() -> QCoro::Task<> { resultado = co_await esperar(ctx, 1000); };
  auto t = tarefa();
  delete ctx;
  teste::ate([&] { return resultado.has_value(); }, 1000);
  ASSERT_TRUE(resultado.has_value());
  EXPECT_FALSE(*resultado);

  QObject vivo;
  resultado.reset();
  auto tarefa2 = [&]() -> QCoro::Task<> { resultado = co_await esperar(&vivo, 1000); };
  auto t2 = tarefa2();
  r.avancar(999);
  EXPECT_FALSE(resultado.has_value());
  r.avancar(1);
  ASSERT_TRUE(resultado.has_value());
  EXPECT_TRUE(*resultado);
  EXPECT_EQ(Relogio::iso(QDateTime(QDate(2026, 3, 1), QTime(1, 2, 3, 45), Qt::UTC)),
            QStringLiteral("2026-03-01T01:02:03.045000+00:00"));
}
