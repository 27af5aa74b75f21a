#include "site/realtime/alimentador_mudancas.h"

#include <QSet>
#include <QUuid>

#include <QHash>
#include <QSet>
#include <QJsonArray>
#include <QJsonDocument>
#include <QSocketNotifier>

#include <libpq-fe.h>

#include "site/banco/conexao.h"
#include "site/banco/pool.h"
#include "site/realtime/conexao_realtime.h"
#include "site/realtime/servico_realtime.h"

namespace realtime {

namespace {

// A binding as the worker sees it: a copy, so the worker never touches the service's channels.
struct Assinatura {
  quint64 numero;
  QString topico;
  QString esquema, tabela, evento;
  Filtro filtro;
  qint64 id;
  QJsonObject claims;
};

struct Entrega {
  quint64 numero = 0;  // a channel, or 0 for the whole group below
  QString grupo;
  QByteArray quadro;  // encoded once (codificar), shared by the deliveries of one frame
};

std::optional<QJsonObject> objeto(const banco::Resultado& r, int linha, int coluna) {
  if (r.nulo(linha, coluna)) return std::nullopt;
  return QJsonDocument::fromJson(r.valor(linha, coluna)).object();
}

banco::Parametro texto(const std::optional<QJsonObject>& o) {
  if (!o) return std::nullopt;
  return QJsonDocument(*o).toJson(QJsonDocument::Compact);
}

QString aspas(QString nome) { return QLatin1Char('"') + nome.replace(QLatin1Char('"'), QLatin1String("\"\"")) + QLatin1Char('"'); }

const QSet<QString>& papeisAceitos() {
  static const QSet<QString> p{QStringLiteral("anon"), QStringLiteral("authenticated"), QStringLiteral("service_role")};
  return p;
}

// Only the columns the subscriber's role may select; none at all hides the row.
std::optional<QJsonObject> filtrar(const QJsonObject& linha, const QSet<QString>& colunas) {
  QJsonObject r;
  for (auto it = linha.begin(); it != linha.end(); ++it)
    if (colunas.contains(it.key())) r.insert(it.key(), it.value());
  if (r.isEmpty()) return std::nullopt;
  return r;
}

}  // namespace

struct AlimentadorMudancas::Cache {
  QHash<QString, QJsonArray> colunas;  // "schema.table" → [{name, type}]
  // "schema.table|role" → the read rule as one condition over the row, and the columns the
  // role may select. Grants and rules change only with migrations, which run before the feed.
  QHash<QString, QString> regras;
  QHash<QString, QSet<QString>> visiveis;

  QJsonArray colunasDe(banco::Conexao& c, const QString& esquema, const QString& tabela) {
    const QString chave = esquema + QLatin1Char('.') + tabela;
    auto it = colunas.find(chave);
    if (it != colunas.end()) return *it;
    QJsonArray r;
    auto q = c.executar(
        "select a.attname, t.typname from pg_attribute a join pg_type t on t.oid = a.atttypid"
        " where a.attrelid = format('%I.%I', $1::text, $2::text)::regclass and a.attnum > 0"
        " and not a.attisdropped order by a.attnum",
        {esquema.toUtf8(), tabela.toUtf8()});
    for (int i = 0; q.ok() && i < q.linhas(); ++i)
      r << QJsonObject{{QStringLiteral("name"), q.texto(i, 0)}, {QStringLiteral("type"), q.texto(i, 1)}};
    if (q.ok()) colunas.insert(chave, r);
    return r;
  }

  // False when the table cannot be read at all (then nobody sees its rows).
  bool regraDe(banco::Conexao& c, const QString& esquema, const QString& tabela, const QString& papel, QString* regra,
               QSet<QString>* cols) {
    const QString chave = esquema + QLatin1Char('.') + tabela + QLatin1Char('|') + papel;
    if (!regras.contains(chave)) {
      const QByteArray t = esquema.toUtf8(), n = tabela.toUtf8(), p = papel.toUtf8();
      auto r = c.executar("select realtime.regra_leitura(format('%I.%I', $1::text, $2::text)::regclass, $3)", {t, n, p});
      auto v = c.executar(
          "select a.attname from pg_attribute a where a.attrelid = format('%I.%I', $1::text, $2::text)::regclass"
          " and a.attnum > 0 and not a.attisdropped and has_column_privilege($3, a.attrelid, a.attnum, 'SELECT')",
          {t, n, p});
      if (!r.ok() || !v.ok() || r.linhas() != 1) return false;
      QSet<QString> s;
      for (int i = 0; i < v.linhas(); ++i) s.insert(v.texto(i, 0));
      regras.insert(chave, r.texto(0, 0));
      visiveis.insert(chave, s);
    }
    *regra = regras.value(chave);
    *cols = visiveis.value(chave);
    return true;
  }
};

namespace {

QList<Entrega> processar(banco::Conexao& c, const QList<Assinatura>& assinaturas, bool chat,
                         AlimentadorMudancas::Cache& cache, QSet<QString>& tocados);

}  // namespace

AlimentadorMudancas::AlimentadorMudancas(ServicoRealtime* servico, QByteArray conninfo, bool chat)
    : _servico(servico), _conninfo(std::move(conninfo)), _chat(chat), _cache(std::make_shared<Cache>()) {}

AlimentadorMudancas::~AlimentadorMudancas() { parar(); }

bool AlimentadorMudancas::iniciar(QString* erro) {
  if (!escutar(erro)) return false;
  _pool = std::make_unique<banco::Pool>(_conninfo, 1);
  if (!_pool->iniciar(erro)) return false;
  // Whatever was queued while nobody listened has no subscriber to go to.
  drenar();
  return true;
}

bool AlimentadorMudancas::escutar(QString* erro) {
  delete _notificador;
  _notificador = nullptr;
  if (_escuta) PQfinish(_escuta);
  _escuta = PQconnectdb(_conninfo.constData());
  if (PQstatus(_escuta) != CONNECTION_OK) {
    *erro = QString::fromUtf8(PQerrorMessage(_escuta)).trimmed();
    return false;
  }
  PGresult* r = PQexec(_escuta, "listen realtime_mudancas");
  const bool ok = PQresultStatus(r) == PGRES_COMMAND_OK;
  PQclear(r);
  if (!ok) {
    *erro = QString::fromUtf8(PQerrorMessage(_escuta)).trimmed();
    return false;
  }
  PQsetnonblocking(_escuta, 1);
  _notificador = new QSocketNotifier(PQsocket(_escuta), QSocketNotifier::Read, this);
  connect(_notificador, &QSocketNotifier::activated, this, &AlimentadorMudancas::notificado);
  return true;
}

bool AlimentadorMudancas::reescutar(QString* erro) {
  if (!escutar(erro)) return false;
  // Changes written since the database came back, before anyone listened again.
  drenar();
  return true;
}

void AlimentadorMudancas::parar() {
  if (_pool) _pool->parar();
  delete _notificador;
  _notificador = nullptr;
  if (_escuta) PQfinish(_escuta);
  _escuta = nullptr;
}

void AlimentadorMudancas::notificado() {
  if (!PQconsumeInput(_escuta)) {
    // The database went away: nothing more comes on this connection. The site's watch over the
    // database calls reescutar() once the server is back.
    _notificador->setEnabled(false);
    return;
  }
  bool houve = false;
  while (PGnotify* n = PQnotifies(_escuta)) {
    PQfreemem(n);
    houve = true;
  }
  if (houve) drenar();
}

void AlimentadorMudancas::drenar() {
  if (_drenando) {
    _denovo = true;
    return;
  }
  _drenando = true;
  _denovo = false;
  QList<Assinatura> assinaturas;
  for (const Canal* c : std::as_const(_servico->_canais)) {
    if (!c->pronto) continue;
    for (const LigacaoMudancas& l : c->ligacoes)
      assinaturas << Assinatura{c->numero, c->topico, l.esquema, l.tabela, l.evento, l.filtro, l.id, c->id.claims};
  }
  _pool->enfileirar([this, assinaturas, chat = _chat, cache = _cache](banco::Conexao& c) {
    QSet<QString> tocados;
    const QList<Entrega> entregas = processar(c, assinaturas, chat, *cache, tocados);
    QMetaObject::invokeMethod(
        this,
        [this, entregas, tocados] {
          // Before this batch goes out: a message after a member's removal must not reach them.
          if (!tocados.isEmpty()) _servico->reconferirAcesso(tocados);
          // Runs of channels given the very same bytes go out together.
          for (qsizetype i = 0; i < entregas.size();) {
            const Entrega& e = entregas[i];
            if (!e.numero) {
              _servico->entregarAoGrupo(e.grupo, e.quadro);
              ++i;
              continue;
            }
            QList<quint64> numeros;
            for (; i < entregas.size() && entregas[i].numero && entregas[i].quadro.constData() == e.quadro.constData(); ++i)
              numeros << entregas[i].numero;
            _servico->entregarMudancas(numeros, e.quadro);
          }
          _drenando = false;
          if (_denovo) drenar();
        },
        Qt::QueuedConnection);
  });
}

namespace {

// Rows whose change can give or take a private channel's right: the users they name.
void usuariosDoDireito(const QString& esquema, const QString& tabela, const std::optional<QJsonObject>& novo,
                       const std::optional<QJsonObject>& velho, QSet<QString>& tocados) {
  const bool direito = (esquema == QStringLiteral("public") &&
                        (tabela == QStringLiteral("membros") || tabela == QStringLiteral("ligacao_participantes"))) ||
                       (esquema == QStringLiteral("people") && tabela == QStringLiteral("amizades"));
  if (!direito) return;
  for (const auto& linha : {novo, velho}) {
    if (!linha) continue;
    for (auto it = linha->begin(); it != linha->end(); ++it)
      if (it->isString() && !QUuid::fromString(it->toString()).isNull()) tocados.insert(it->toString().toLower());
  }
}

QList<Entrega> processar(banco::Conexao& c, const QList<Assinatura>& assinaturas, bool chat,
                         AlimentadorMudancas::Cache& cache, QSet<QString>& tocados) {
  QList<Entrega> entregas;
  auto r = c.executar(
      "select esquema, tabela, tipo, novo::text, velho::text, canal::text,"
      " to_char(em at time zone 'utc', 'YYYY-MM-DD\"T\"HH24:MI:SS.US\"Z\"') from realtime.retirar()");
  if (!r.ok()) return entregas;
  for (int i = 0; i < r.linhas(); ++i) {
    const QString esquema = r.texto(i, 0), tabela = r.texto(i, 1), tipo = r.texto(i, 2);
    const std::optional<QJsonObject> novo = objeto(r, i, 3), velho = objeto(r, i, 4);
    const QJsonObject alvo = (tipo == QStringLiteral("DELETE") ? velho : novo).value_or(QJsonObject());
    usuariosDoDireito(esquema, tabela, novo, velho, tocados);

    QList<quint64> ordem;
    QHash<quint64, QJsonArray> ids;
    QHash<quint64, const Assinatura*> quem;
    for (const Assinatura& a : assinaturas) {
      if (a.esquema != esquema || (a.tabela != QStringLiteral("*") && a.tabela != tabela)) continue;
      if (a.evento != QStringLiteral("*") && a.evento != tipo) continue;
      if (!a.filtro.casa(alvo)) continue;
      if (!quem.contains(a.numero)) {
        ordem << a.numero;
        quem.insert(a.numero, &a);
      }
      if (!ids[a.numero].contains(double(a.id))) ids[a.numero].append(double(a.id));
    }
    if (!ordem.isEmpty()) {
      // Subscribers with the same claims see the same thing: one decision per group, each in
      // its own implicit transaction under that group's role and claims, all in one round trip.
      QList<QByteArray> grupos;
      QHash<QByteArray, QList<int>> membros;
      for (int k = 0; k < ordem.size(); ++k) {
        const QByteArray chave = QJsonDocument(quem.value(ordem[k])->claims).toJson(QJsonDocument::Compact);
        if (!membros.contains(chave)) grupos << chave;
        membros[chave] << k;
      }
      const QString qualificada = aspas(esquema) + QLatin1Char('.') + aspas(tabela);
      QList<QList<banco::Comando>> segmentos;
      QList<QSet<QString>> colunasGrupo;
      QList<int> grupoDoSegmento;
      for (int g = 0; g < grupos.size(); ++g) {
        const QJsonObject claims = quem.value(ordem[membros[grupos[g]].first()])->claims;
        const QString papel = claims.value(QStringLiteral("role")).toString(QStringLiteral("anon"));
        QString regra;
        QSet<QString> cols;
        if (!papeisAceitos().contains(papel) || !cache.regraDe(c, esquema, tabela, papel, &regra, &cols)) continue;
        const QByteArray consulta =
            QStringLiteral("select (select %1 from pg_catalog.jsonb_populate_record(null::%2, $1::jsonb) t),"
                           " (select %1 from pg_catalog.jsonb_populate_record(null::%2, $2::jsonb) t)")
                .arg(regra, qualificada)
                .toUtf8();
        segmentos << QList<banco::Comando>{
            {"select pg_catalog.set_config('request.jwt.claims', $1, true), pg_catalog.set_config('request.jwt.claim.sub', $2, true),"
             " pg_catalog.set_config('request.jwt.claim.role', $3, true), pg_catalog.set_config('role', $3, true)",
             {grupos[g], claims.value(QStringLiteral("sub")).toString().toUtf8(), papel.toUtf8()}},
            {consulta, {texto(novo), texto(velho)}}};
        colunasGrupo << cols;
        grupoDoSegmento << g;
      }
      const QList<QList<banco::Resultado>> rs = segmentos.isEmpty() ? QList<QList<banco::Resultado>>() : c.segmentos(segmentos);
      const QJsonArray colunas = rs.isEmpty() ? QJsonArray() : cache.colunasDe(c, esquema, tabela);
      for (int sgm = 0; sgm < rs.size(); ++sgm) {
        const banco::Resultado& v = rs[sgm].value(1);
        if (!v.ok() || v.linhas() != 1) continue;  // a rule that fails hides the row, as a query's error would
        const std::optional<QJsonObject> vn = novo && v.valor(0, 0) == "t" ? filtrar(*novo, colunasGrupo[sgm]) : std::nullopt;
        const std::optional<QJsonObject> vv = velho && v.valor(0, 1) == "t" ? filtrar(*velho, colunasGrupo[sgm]) : std::nullopt;
        if (tipo == QStringLiteral("DELETE") ? !vv : !vn) continue;
        // The hosted wire form: "record" for inserts and updates, "old_record" for updates and
        // deletes (empty when the old row is hidden from this subscriber).
        QJsonObject dados{{QStringLiteral("schema"), esquema},
                          {QStringLiteral("table"), tabela},
                          {QStringLiteral("commit_timestamp"), r.texto(i, 6)},
                          {QStringLiteral("type"), tipo},
                          {QStringLiteral("columns"), colunas},
                          {QStringLiteral("errors"), QJsonValue::Null}};
        if (tipo != QStringLiteral("DELETE")) dados.insert(QStringLiteral("record"), *vn);
        if (tipo != QStringLiteral("INSERT")) dados.insert(QStringLiteral("old_record"), vv.value_or(QJsonObject()));
        // Members on the same topic with the same bindings get the same bytes: written once.
        QHash<QString, QByteArray> prontos;
        for (int k : membros[grupos[grupoDoSegmento[sgm]]]) {
          const quint64 n = ordem[k];
          const QString topico = quem.value(n)->topico;
          const QString chave = topico + QLatin1Char('|') + QString::fromUtf8(QJsonDocument(ids.value(n)).toJson(QJsonDocument::Compact));
          auto it = prontos.find(chave);
          if (it == prontos.end())
            it = prontos.insert(chave, codificar(quadro(topico, QStringLiteral("postgres_changes"),
                                                        {{QStringLiteral("ids"), ids.value(n)}, {QStringLiteral("data"), dados}},
                                                        QJsonValue::Null)));
          entregas << Entrega{n, {}, *it};
        }
      }
    }

    const bool mensagens = tabela == QStringLiteral("mensagens");
    if (chat && !r.nulo(i, 5) && esquema == QStringLiteral("public") && (mensagens || tabela == QStringLiteral("reacoes"))) {
      // The chat's broadcast form; who may join "chat:<canal>" privately may read these rows.
      const QString canal = r.texto(i, 5);
      const QJsonValue registro = tipo != QStringLiteral("DELETE") ? QJsonValue(*novo)
                                  : mensagens                     ? QJsonValue(QJsonValue::Null)
                                                                  : QJsonValue(velho.value_or(QJsonObject()));
      const QJsonObject interno{{QStringLiteral("operation"), tipo},
                                {QStringLiteral("schema"), esquema},
                                {QStringLiteral("table"), tabela},
                                {QStringLiteral("record"), registro},
                                {QStringLiteral("old_record"), velho ? QJsonValue(*velho) : QJsonValue(QJsonValue::Null)}};
      const QJsonObject payload{{QStringLiteral("type"), QStringLiteral("broadcast")},
                                {QStringLiteral("event"), mensagens ? QStringLiteral("mensagem") : QStringLiteral("reacao")},
                                {QStringLiteral("payload"), interno}};
      entregas << Entrega{0, QStringLiteral("p:chat:") + canal,
                          codificar(quadro(QStringLiteral("realtime:chat:") + canal, QStringLiteral("broadcast"), payload,
                                           QJsonValue::Null))};
    }
  }
  return entregas;
}

}  // namespace

}  // namespace realtime
