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
  QByteArray claims;  // as the token had them, serialised
  QString papel;
  QByteArray sub;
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


// A text[] literal of these values, each quoted.
QByteArray arrayTexto(const QList<QByteArray>& valores) {
  QByteArray r = "{";
  for (qsizetype i = 0; i < valores.size(); ++i) {
    if (i) r += ',';
    r += '"';
    for (char ch : valores[i]) {
      if (ch == '"' || ch == '\\') r += '\\';
      r += ch;
    }
    r += '"';
  }
  return r + '}';
}

// A boolean[] as PostgreSQL writes it ("{t,f,NULL}"); null counts as false.
QList<bool> lerBooleanos(const QByteArray& texto) {
  QList<bool> r;
  if (texto.size() < 2) return r;
  for (const QByteArray& v : texto.mid(1, texto.size() - 2).split(','))
    if (!v.isEmpty()) r << (v == "t");
  return r;
}

// The postgres_changes frame, with its data already written (the same for every subscriber of
// the change), keys in the order QJsonDocument writes them.
QByteArray quadroDeMudanca(const QString& topico, const QByteArray& idsJson, const QByteArray& dadosJson) {
  return codificarUtf8(R"({"event":"postgres_changes","payload":{"data":)" + dadosJson + R"(,"ids":)" + idsJson +
                       R"(},"ref":null,"topic":)" + textoJson(topico) + '}');
}
}  // namespace

struct AlimentadorMudancas::Cache {
  QHash<QString, QJsonArray> colunas;  // "schema.table" → [{name, type}]
  // "schema.table|role" → the columns the role may select. Grants and rules change only with
  // migrations, which run before the feed.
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

  // The function that decides a row's visibility for the role's subscribers (written in this
  // session by realtime.preparar_visibilidade), and the columns the role may select. False when
  // the table cannot be read at all (then nobody sees its rows).
  QHash<QString, QByteArray> funcoes;  // lost with the session: cleared when a call finds it gone
  bool visibilidadeDe(banco::Conexao& c, const QString& esquema, const QString& tabela, const QString& papel, QByteArray* funcao,
                      QSet<QString>* cols) {
    const QString chave = esquema + QLatin1Char('.') + tabela + QLatin1Char('|') + papel;
    const QByteArray t = esquema.toUtf8(), n = tabela.toUtf8(), p = papel.toUtf8();
    if (!visiveis.contains(chave)) {
      auto v = c.executar(
          "select a.attname from pg_attribute a where a.attrelid = format('%I.%I', $1::text, $2::text)::regclass"
          " and a.attnum > 0 and not a.attisdropped and has_column_privilege($3, a.attrelid, a.attnum, 'SELECT')",
          {t, n, p});
      if (!v.ok()) return false;
      QSet<QString> s;
      for (int i = 0; i < v.linhas(); ++i) s.insert(v.texto(i, 0));
      visiveis.insert(chave, s);
    }
    if (!funcoes.contains(chave)) {
      auto r = c.executar("select realtime.preparar_visibilidade(format('%I.%I', $1::text, $2::text)::regclass, $3)", {t, n, p});
      if (!r.ok() || r.linhas() != 1) return false;
      funcoes.insert(chave, r.valor(0, 0));
    }
    *funcao = funcoes.value(chave);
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
      assinaturas << Assinatura{c->numero, c->topico, l.esquema, l.tabela, l.evento, l.filtro, l.id,
                                c->id.claimsJson.isEmpty() ? QJsonDocument(c->id.claims).toJson(QJsonDocument::Compact) : c->id.claimsJson,
                                c->id.claims.value(QStringLiteral("role")).toString(QStringLiteral("anon")), c->id.sub.toUtf8()};
  }
  _pool->enfileirar([this, assinaturas, chat = _chat, cache = _cache](banco::Conexao& c) {
    QSet<QString> tocados;
    const QList<Entrega> entregas = processar(c, assinaturas, chat, *cache, tocados);
    QMetaObject::invokeMethod(
        this,
        [this, entregas, tocados] {
          // Before this batch goes out: a message after a member's removal must not reach them.
          if (!tocados.isEmpty()) _servico->reconferirAcesso(tocados);
          // In order; the chat's group frames between row changes keep their place.
          QList<QPair<quint64, QByteArray>> lote;
          for (const Entrega& e : entregas) {
            if (e.numero) {
              lote.append({e.numero, e.quadro});
              continue;
            }
            _servico->entregarMudancas(std::exchange(lote, {}));
            _servico->entregarAoGrupo(e.grupo, e.quadro);
          }
          _servico->entregarMudancas(lote);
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

    QHash<QString, std::optional<QString>> valores;  // the filtered columns of this row, read once
    QList<quint64> ordem;
    QHash<quint64, QByteArray> ids;  // the bindings' ids, as the frame writes them: "[1,2]"
    QHash<quint64, const Assinatura*> quem;
    for (const Assinatura& a : assinaturas) {
      if (a.esquema != esquema || (a.tabela != QStringLiteral("*") && a.tabela != tabela)) continue;
      if (a.evento != QStringLiteral("*") && a.evento != tipo) continue;
      if (!a.filtro.coluna.isEmpty()) {
        auto v = valores.find(a.filtro.coluna);
        if (v == valores.end()) v = valores.insert(a.filtro.coluna, Filtro::valor(alvo, a.filtro.coluna));
        if (!a.filtro.casaValor(*v)) continue;
      }
      if (!quem.contains(a.numero)) {
        ordem << a.numero;
        quem.insert(a.numero, &a);
      }
      QByteArray& lista = ids[a.numero];
      const QByteArray id = QByteArray::number(a.id);
      if (lista.isEmpty())
        lista = '[' + id + ']';
      else if (!lista.mid(1, lista.size() - 2).split(',').contains(id))
        lista.insert(lista.size() - 1, ',' + id);
    }
    if (!ordem.isEmpty()) {
      // Subscribers with the same claims see the same thing: one decision per distinct claims,
      // and every decision of one role in one statement (each under its own claims).
      QList<QByteArray> grupos;
      QHash<QByteArray, QList<int>> membros;
      for (int k = 0; k < ordem.size(); ++k) {
        const QByteArray& chave = quem.value(ordem[k])->claims;
        if (!membros.contains(chave)) grupos << chave;
        membros[chave] << k;
      }
      QStringList papeis;
      QHash<QString, QList<int>> gruposDoPapel;
      for (int g = 0; g < grupos.size(); ++g) {
        const QString& papel = quem.value(ordem[membros[grupos[g]].first()])->papel;
        if (!papeisAceitos().contains(papel)) continue;
        if (!gruposDoPapel.contains(papel)) papeis << papel;
        gruposDoPapel[papel] << g;
      }
      struct Decisao {
        QString papel;
        QList<int> grupos;
        QSet<QString> colunas;
        QByteArray funcao;
        QList<bool> novo, velho;
      };
      QList<Decisao> decisoes;
      for (const QString& papel : std::as_const(papeis)) {
        Decisao d;
        d.papel = papel;
        d.grupos = gruposDoPapel.value(papel);
        if (cache.visibilidadeDe(c, esquema, tabela, papel, &d.funcao, &d.colunas)) decisoes << d;
      }
      auto decidir = [&](QList<int> quais) {
        QList<QList<banco::Comando>> segmentos;
        for (int q : quais) {
          // The readers' form goes by the subscribers' ids alone: their claims are not sent.
          const bool leitores = decisoes[q].funcao.startsWith("pg_temp.leitores_");
          QList<QByteArray> claims, subs;
          for (int g : decisoes[q].grupos) {
            if (!leitores) claims << grupos[g];
            subs << quem.value(ordem[membros[grupos[g]].first()])->sub;
          }
          segmentos << QList<banco::Comando>{
              {"select novo_ve, velho_ve from " + decisoes[q].funcao + "($1::jsonb, $2::jsonb, $3::text[], $4::text[])",
               {texto(novo), texto(velho), arrayTexto(claims), arrayTexto(subs)},
               true}};
        }
        const QList<QList<banco::Resultado>> rs = c.segmentos(segmentos);
        QList<int> perdidas;
        for (int k = 0; k < quais.size() && k < rs.size(); ++k) {
          const banco::Resultado& v = rs[k].value(0);
          Decisao& d = decisoes[quais[k]];
          if (v.ok() && v.linhas() == 1) {
            d.novo = lerBooleanos(v.valor(0, 0));
            d.velho = lerBooleanos(v.valor(0, 1));
          } else if (!v.ok() && (v.erro().sqlstate == "42883" || v.erro().sqlstate == "3F000")) {
            perdidas << quais[k];  // the session that held it ended (the database restarted)
          }
        }
        return perdidas;
      };
      QList<int> todas;
      for (int q = 0; q < decisoes.size(); ++q) todas << q;
      if (!decisoes.isEmpty()) {
        const QList<int> perdidas = decidir(todas);
        if (!perdidas.isEmpty()) {
          cache.funcoes.clear();
          QList<int> refeitas;
          for (int q : perdidas)
            if (cache.visibilidadeDe(c, esquema, tabela, decisoes[q].papel, &decisoes[q].funcao, &decisoes[q].colunas)) refeitas << q;
          if (!refeitas.isEmpty()) decidir(refeitas);
        }
      }
      const QJsonArray colunas = decisoes.isEmpty() ? QJsonArray() : cache.colunasDe(c, esquema, tabela);
      for (const Decisao& d : std::as_const(decisoes)) {
        // Within one role, who sees the same rows gets the same data, written once; members on
        // the same topic with the same bindings get the very same bytes.
        QHash<int, QByteArray> dadosDe;  // by what is seen: 1 the new row, 2 the old one
        QHash<QString, QByteArray> prontos;
        // The rows as the role may see them, when its rules let it.
        const std::optional<QJsonObject> novoDoPapel = novo ? filtrar(*novo, d.colunas) : std::nullopt;
        const std::optional<QJsonObject> velhoDoPapel = velho ? filtrar(*velho, d.colunas) : std::nullopt;
        const bool apagar = tipo == QStringLiteral("DELETE");
        for (int j = 0; j < d.grupos.size(); ++j) {
          // A rule that fails hides the row, as a query's error would.
          const std::optional<QJsonObject> vn = d.novo.value(j, false) ? novoDoPapel : std::nullopt;
          const std::optional<QJsonObject> vv = d.velho.value(j, false) ? velhoDoPapel : std::nullopt;
          if (apagar ? !vv : !vn) continue;
          const int visto = (vn ? 1 : 0) | (vv ? 2 : 0);
          auto dj = dadosDe.find(visto);
          if (dj == dadosDe.end()) {
            // The hosted wire form: "record" for inserts and updates, "old_record" for updates
            // and deletes (empty when the old row is hidden from this subscriber).
            QJsonObject dados{{QStringLiteral("schema"), esquema},
                              {QStringLiteral("table"), tabela},
                              {QStringLiteral("commit_timestamp"), r.texto(i, 6)},
                              {QStringLiteral("type"), tipo},
                              {QStringLiteral("columns"), colunas},
                              {QStringLiteral("errors"), QJsonValue::Null}};
            if (tipo != QStringLiteral("DELETE")) dados.insert(QStringLiteral("record"), *vn);
            if (tipo != QStringLiteral("INSERT")) dados.insert(QStringLiteral("old_record"), vv.value_or(QJsonObject()));
            dj = dadosDe.insert(visto, QJsonDocument(dados).toJson(QJsonDocument::Compact));
          }
          for (int k : membros[grupos[d.grupos[j]]]) {
            const quint64 n = ordem[k];
            const QString topico = quem.value(n)->topico;
            const QByteArray& idsJson = ids.value(n);
            const QString chave = QString::number(visto) + QLatin1Char('|') + topico + QLatin1Char('|') + QLatin1String(idsJson);
            auto it = prontos.find(chave);
            if (it == prontos.end()) it = prontos.insert(chave, quadroDeMudanca(topico, idsJson, *dj));
            entregas << Entrega{n, {}, *it};
          }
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
