// Password sign-in under attack: an unknown e-mail costs what a wrong password costs, and the
// budgets per e-mail and per client address answer 429 once spent.
#include <QElapsedTimer>
#include <QHostAddress>
#include <QEventLoop>
#include <QTcpSocket>
#include <QTimer>
#include <QUrl>

#include <algorithm>
#include <gtest/gtest.h>
#include <memory>
#include <vector>

#include "tests/support/site_de_teste.h"

namespace {

teste::RespostaSite entrar(const QString& email, const QString& senha, const QList<QPair<QByteArray, QByteArray>>& cab = {}) {
  return teste::SiteDeTeste::i().http(
      "POST", QStringLiteral("/auth/v1/token?grant_type=password"),
      QJsonDocument(QJsonObject{{QStringLiteral("email"), email}, {QStringLiteral("password"), senha}}).toJson(QJsonDocument::Compact),
      {}, cab);
}

#ifdef ONDREL_ENTRADA_TEMPO
// The site hashes at cost 11 (about 0.1 s a hash), far above the request's own cost.
TEST(Entrada, EmailDesconhecidoCustaOMesmoQueSenhaErrada) {
  teste::SiteDeTeste::configurar({QStringLiteral("--custo-bcrypt"), QStringLiteral("11")});
  auto& site = teste::SiteDeTeste::i();
  const auto u = site.criarUsuario();
  site.sqlAdmin(QStringLiteral("update auth.users set encrypted_password = extensions.crypt($2, extensions.gen_salt('bf', 11)) where id = $1"),
                {u.id, u.senha});
  auto mediana = [](const std::function<teste::RespostaSite(int)>& pedir) {
    std::vector<double> ms;
    for (int i = 0; i < 3; ++i) {
      QElapsedTimer t;
      t.start();
      const auto r = pedir(i);
      ms.push_back(double(t.nsecsElapsed()) / 1e6);
      EXPECT_EQ(r.status, 400) << r.corpo.toStdString();
      EXPECT_TRUE(r.corpo.contains("invalid_credentials")) << r.corpo.toStdString();
    }
    std::sort(ms.begin(), ms.end());
    return ms[1];
  };
  const double errada = mediana([&](int) { return entrar(u.email, QStringLiteral("senha-errada-1")); });
  const double desconhecido = mediana([&](int i) { return entrar(QStringLiteral("ninguem%1@teste.ondrel").arg(i), QStringLiteral("senha-errada-1")); });
  // Without the dummy hash the unknown e-mail answers some 50 times faster.
  EXPECT_GT(desconhecido, errada * 0.5) << "unknown " << desconhecido << " ms, wrong password " << errada << " ms";
}

// Sign-ins hash on workers of their own: a burst of them does not queue other requests behind
// it (the site under test has three request threads).
TEST(Entrada, RajadaDeEntradasNaoSeguraOutrosPedidos) {
  auto& site = teste::SiteDeTeste::i();
  const QUrl origem(site.origem());
  std::vector<std::unique_ptr<QTcpSocket>> sockets;
  QStringList ordem;
  QEventLoop laco;
  auto abrir = [&](const QByteArray& pedido, const QString& nome) {
    auto s = std::make_unique<QTcpSocket>();
    QTcpSocket* p = s.get();
    QObject::connect(p, &QTcpSocket::readyRead, p, [&, p, nome] {
      if (p->property("lido").toBool() || !p->peek(16).startsWith("HTTP/1.1 ")) return;
      p->setProperty("lido", true);
      ordem << nome;
      if (ordem.size() == int(sockets.size())) laco.quit();
    });
    p->connectToHost(QStringLiteral("127.0.0.1"), quint16(origem.port()));
    EXPECT_TRUE(p->waitForConnected(5000));
    p->write(pedido);
    p->flush();
    sockets.push_back(std::move(s));
  };
  const QByteArray corpo = R"({"email":"ninguem@teste.ondrel","password":"errada-123"})";
  for (int i = 0; i < 8; ++i)
    abrir("POST /auth/v1/token?grant_type=password HTTP/1.1\r\nHost: x\r\napikey: " + site.anonKey() +
              "\r\nContent-Type: application/json\r\nContent-Length: " + QByteArray::number(corpo.size()) + "\r\n\r\n" + corpo,
          QStringLiteral("entrada"));
  abrir("GET /rest/v1/canais?select=id&limit=1 HTTP/1.1\r\nHost: x\r\napikey: " + site.anonKey() + "\r\n\r\n",
        QStringLiteral("leitura"));
  QTimer::singleShot(60000, &laco, &QEventLoop::quit);
  laco.exec();
  ASSERT_EQ(ordem.size(), 9);
  EXPECT_LE(ordem.indexOf(QStringLiteral("leitura")), 1) << ordem.join(QLatin1Char(' ')).toStdString();
}
#else
// A password sign-in sent from the given loopback address; its HTTP status.
int deEndereco(const QString& local, const QString& email, const QString& senha) {
  auto& site = teste::SiteDeTeste::i();
  const QByteArray corpo =
      QJsonDocument(QJsonObject{{QStringLiteral("email"), email}, {QStringLiteral("password"), senha}}).toJson(QJsonDocument::Compact);
  QTcpSocket s;
  s.bind(QHostAddress(local));
  s.connectToHost(QStringLiteral("127.0.0.1"), quint16(QUrl(site.origem()).port()));
  if (!s.waitForConnected(5000)) return 0;
  s.write("POST /auth/v1/token?grant_type=password HTTP/1.1\r\nHost: x\r\nConnection: close\r\napikey: " + site.anonKey() +
          "\r\nContent-Type: application/json\r\nContent-Length: " + QByteArray::number(corpo.size()) + "\r\n\r\n" + corpo);
  QByteArray r;
  while (s.waitForReadyRead(5000)) r += s.readAll();
  return r.mid(9, 3).toInt();
}

TEST(Entrada, LimitesPorEmailEPorEndereco) {
  teste::SiteDeTeste::configurar({QStringLiteral("--limite"), QStringLiteral("entradasPorEmail=3"), QStringLiteral("--limite"),
                                  QStringLiteral("entradasPorEndereco=8")});
  auto& site = teste::SiteDeTeste::i();
  const auto bia = site.criarUsuario();  // one sign-in from this address
  const auto eva = site.criarUsuario();  // and another
  auto limitado = [](const teste::RespostaSite& r) {
    return r.status == 429 && r.json().object().value(QStringLiteral("error_code")).toString() == QStringLiteral("over_request_rate_limit");
  };
  const QString ana = QStringLiteral("ana-limite@teste.ondrel");
  for (int i = 0; i < 3; ++i) EXPECT_EQ(entrar(ana, QStringLiteral("errada-123")).status, 400);
  // Its own e-mail's budget is spent, whatever the case it is written in.
  EXPECT_TRUE(limitado(entrar(QStringLiteral("Ana-Limite@teste.ondrel"), QStringLiteral("errada-123"))));
  // Another e-mail still has its own: the right password signs in.
  EXPECT_EQ(entrar(bia.email, bia.senha).status, 200);
  EXPECT_EQ(entrar(QStringLiteral("caio-limite@teste.ondrel"), QStringLiteral("errada-123")).status, 400);
  // Seven sign-ins from this address so far: the address is spent, a forged proxy header
  // changes nothing.
  const auto r = entrar(QStringLiteral("dani-limite@teste.ondrel"), QStringLiteral("errada-123"), {{"X-Forwarded-For", "203.0.113.9"}});
  EXPECT_TRUE(limitado(r)) << r.status << " " << r.corpo.toStdString();
  EXPECT_EQ(r.json().object().value(QStringLiteral("msg")).toString(), QStringLiteral("Request rate limit reached"));
  // Wrong guesses at Eva's password from another address spend that address's tries only: her
  // right password still signs her in, from here and from a third address.
  for (int i = 0; i < 3; ++i) EXPECT_EQ(deEndereco(QStringLiteral("127.0.0.2"), eva.email, QStringLiteral("errada-123")), 400);
  EXPECT_EQ(deEndereco(QStringLiteral("127.0.0.2"), eva.email, eva.senha), 429);
  EXPECT_EQ(deEndereco(QStringLiteral("127.0.0.3"), eva.email, eva.senha), 200);
  // Other grants are not counted.
  EXPECT_EQ(site.http("POST", QStringLiteral("/auth/v1/token?grant_type=refresh_token"),
                      QJsonDocument(QJsonObject{{QStringLiteral("refresh_token"), bia.refreshToken}}).toJson())
                .status,
            200);
}
#endif

}  // namespace
