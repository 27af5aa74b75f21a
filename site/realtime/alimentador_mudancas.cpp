#include "site/realtime/alimentador_mudancas.h"

#include <QHash>
#include <QJsonArray>
#include <QJsonDocument>
#include <QSet>
#include <QSocketNotifier>
#include <QUuid>

#include <functional>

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
  QByteArray topicoJson;  // written by the worker, once per batch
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
// the change), keys in the order QJsonDocument writes them; built in place, header included.
QByteArray quadroDeMudanca(const QByteArray& topicoJson, const QByteArray& idsJson, const QByteArray& dadosJson) {
  static constexpr QByteArrayView a(R"({"event":"postgres_changes","payload":{"data":)");
  static constexpr QByteArrayView b(R"(,"ids":)");
  static constexpr QByteArrayView c(R"(},"ref":null,"topic":)");
  const qsizetype n = a.size() + dadosJson.size() + b.size() + idsJson.size() + c.size() + topicoJson.size() + 1;
  QByteArray q;
  q.reserve(n + 10);
  cabecalhoTexto(q, quint64(n));
  q.append(a).append(dadosJson).append(b).append(idsJson).append(c).append(topicoJson).append('}');
  return q;
}

// Subscribers decided per statement: the first ones need not wait for the last decisions, and
// the frames of one piece are written out while the database decides the next.
constexpr qsizetype kPorPedaco = 1000;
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

// Hands the frames ready so far to the service's thread, after the rights to check again first.
using Emitir = std::function<void(QList<Entrega>, QSet<QString>)>;

// The frames of the queued changes, in order: handed out through `emitir` as they are ready,
// what is left returned with the rights still to check again.
QList<Entrega> processar(banco::Conexao& c, QList<Assinatura>& assinaturas, bool chat, AlimentadorMudancas::Cache& cache,
                         QSet<QString>& tocados, const Emitir& emitir);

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
      assinaturas << Assinatura{c->numero, c->topico, {}, l.esquema, l.tabela, l.evento, l.filtro, l.id,
                                c->id.claimsJson.isEmpty() ? QJsonDocument(c->id.claims).toJson(QJsonDocument::Compact) : c->id.claimsJson,
                                c->id.claims.value(QStringLiteral("role")).toString(QStringLiteral("anon")), c->id.sub.toUtf8()};
  }
  auto entregar = [this](const QList<Entrega>& entregas, const QSet<QString>& tocados) {
    // Before these frames go out: a message after a member's removal must not reach them.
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
  };
  _pool->enfileirar([this, entregar, assinaturas = std::move(assinaturas), chat = _chat, cache = _cache](banco::Conexao& c) mutable {
    QSet<QString> tocados;
    const QList<Entrega> resto =
        processar(c, assinaturas, chat, *cache, tocados, [this, entregar](QList<Entrega> entregas, QSet<QString> tocados) {
          QMetaObject::invokeMethod(this, [entregar, entregas, tocados] { entregar(entregas, tocados); }, Qt::QueuedConnection);
        });
    QMetaObject::invokeMethod(
        this,
        [this, entregar, resto, tocados] {
          entregar(resto, tocados);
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

QList<Entrega> processar(banco::Conexao& c, QList<Assinatura>& assinaturas, bool chat, AlimentadorMudancas::Cache& cache,
                         QSet<QString>& tocados, const Emitir& emitir) {
  QList<Entrega> entregas;
  auto r = c.executar(
      "select esquema, tabela, tipo, novo::text, velho::text, canal::text,"
      " to_char(em at time zone 'utc', 'YYYY-MM-DD\"T\"HH24:MI:SS.US\"Z\"') from realtime.retirar()");
  if (!r.ok() || r.linhas() == 0) return entregas;
  for (Assinatura& a : assinaturas) a.topicoJson = textoJson(a.topico);
  // What is ready goes out; the rights to check again go ahead of it.
  auto soltar = [&](QList<Entrega>& lote) {
    if (lote.isEmpty()) return;
    emitir(std::exchange(entregas, {}) + std::exchange(lote, {}), std::exchange(tocados, {}));
  };
  for (int i = 0; i < r.linhas(); ++i) {
    const QString esquema = r.texto(i, 0), tabela = r.texto(i, 1), tipo = r.texto(i, 2);
    const std::optional<QJsonObject> novo = objeto(r, i, 3), velho = objeto(r, i, 4);
    const QJsonObject alvo = (tipo == QStringLiteral("DELETE") ? velho : novo).value_or(QJsonObject());
    usuariosDoDireito(esquema, tabela, novo, velho, tocados);

    QHash<QString, std::optional<QString>> valores;  // the filtered columns of this row, read once
    QList<quint64> ordem;
    QHash<quint64, QByteArray> ids;  // the bindings' ids, as the frame writes them: "[1,2]"
    QHash<quint64, const Assinatura*> quem;
    for (const Assinatura& a : std::as_const(assinaturas)) {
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
      // and the decisions of one role in a few statements (each under its own claims).
      QList<QByteArray> grupos;
      QHash<QByteArray, QList<int>> membros;
      for (int k = 0; k < ordem.size(); ++k) {
        const QByteArray& chave = quem.value(ordem[k])->claims;
        auto m = membros.find(chave);
        if (m == membros.end()) {
          grupos << chave;
          m = membros.insert(chave, {});
        }
        *m << k;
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
        // The rows as the role may see them, and what its readers get, written once: the data
        // by what is seen (1 the new row, 2 the old one), the frames by what is seen, topic and
        // bindings (members on the same topic with the same bindings get the very same bytes).
        std::optional<QJsonObject> novoDoPapel, velhoDoPapel;
        QHash<int, QByteArray> dadosDe;
        QHash<QByteArray, QByteArray> prontos;
      };
      // A run of one decision's groups, decided by one statement.
      struct Pedaco {
        int decisao;
        qsizetype de, ate;
      };
      QList<Decisao> decisoes;
      for (const QString& papel : std::as_const(papeis)) {
        Decisao d;
        d.papel = papel;
        d.grupos = gruposDoPapel.value(papel);
        if (cache.visibilidadeDe(c, esquema, tabela, papel, &d.funcao, &d.colunas)) decisoes << d;
      }
      const QJsonArray colunas = decisoes.isEmpty() ? QJsonArray() : cache.colunasDe(c, esquema, tabela);
      const bool apagar = tipo == QStringLiteral("DELETE");
      for (Decisao& d : decisoes) {
        if (novo) d.novoDoPapel = filtrar(*novo, d.colunas);
        if (velho) d.velhoDoPapel = filtrar(*velho, d.colunas);
      }
      // The frames of one piece, from its answers (the k-th of its groups sees the new row,
      // the old one).
      auto montar = [&](const Pedaco& p, const QList<bool>& veNovo, const QList<bool>& veVelho) {
        Decisao& d = decisoes[p.decisao];
        QList<Entrega> lote;
        for (qsizetype j = p.de; j < p.ate; ++j) {
          // A rule that fails hides the row, as a query's error would.
          const std::optional<QJsonObject>& vn = veNovo.value(j - p.de, false) ? d.novoDoPapel : std::nullopt;
          const std::optional<QJsonObject>& vv = veVelho.value(j - p.de, false) ? d.velhoDoPapel : std::nullopt;
          if (apagar ? !vv : !vn) continue;
          const int visto = (vn ? 1 : 0) | (vv ? 2 : 0);
          auto dj = d.dadosDe.find(visto);
          if (dj == d.dadosDe.end()) {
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
            dj = d.dadosDe.insert(visto, QJsonDocument(dados).toJson(QJsonDocument::Compact));
          }
          for (int k : membros[grupos[d.grupos[int(j)]]]) {
            const quint64 n = ordem[k];
            const Assinatura* a = quem.value(n);
            const QByteArray& idsJson = ids.value(n);
            QByteArray chave;
            chave.reserve(1 + idsJson.size() + a->topicoJson.size());
            chave.append(char('0' + visto)).append(idsJson).append(a->topicoJson);
            auto it = d.prontos.find(chave);
            if (it == d.prontos.end()) it = d.prontos.insert(chave, quadroDeMudanca(a->topicoJson, idsJson, *dj));
            lote << Entrega{n, {}, *it};
          }
        }
        soltar(lote);
      };
      // Decides these pieces, each piece's frames handed out as soon as its answer is in; the
      // pieces whose function is gone (the session that held it ended: the database restarted).
      auto decidir = [&](const QList<Pedaco>& quais) {
        QList<QList<banco::Comando>> segmentos;
        for (const Pedaco& p : quais) {
          const Decisao& d = decisoes[p.decisao];
          // The readers' form goes by the subscribers' ids alone: their claims are not sent.
          const bool leitores = d.funcao.startsWith("pg_temp.leitores_");
          QList<QByteArray> claims, subs;
          for (qsizetype j = p.de; j < p.ate; ++j) {
            const int g = d.grupos[int(j)];
            if (!leitores) claims << grupos[g];
            subs << quem.value(ordem[membros[grupos[g]].first()])->sub;
          }
          segmentos << QList<banco::Comando>{
              {"select novo_ve, velho_ve from " + d.funcao + "($1::jsonb, $2::jsonb, $3::text[], $4::text[])",
               {texto(novo), texto(velho), arrayTexto(claims), arrayTexto(subs)},
               true}};
        }
        QList<Pedaco> perdidas;
        c.segmentos(segmentos, [&](int k, const QList<banco::Resultado>& rs) {
          const banco::Resultado& v = rs.value(0);
          if (v.ok() && v.linhas() == 1)
            montar(quais[k], lerBooleanos(v.valor(0, 0)), lerBooleanos(v.valor(0, 1)));
          else if (!v.ok() && (v.erro().sqlstate == "42883" || v.erro().sqlstate == "3F000"))
            perdidas << quais[k];
        });
        return perdidas;
      };
      QList<Pedaco> pedacos;
      for (int q = 0; q < decisoes.size(); ++q)
        for (qsizetype de = 0; de < decisoes[q].grupos.size(); de += kPorPedaco)
          pedacos << Pedaco{q, de, std::min(de + kPorPedaco, decisoes[q].grupos.size())};
      if (!pedacos.isEmpty()) {
        const QList<Pedaco> perdidas = decidir(pedacos);
        if (!perdidas.isEmpty()) {
          cache.funcoes.clear();
          QSet<int> refeitas;
          QList<Pedaco> denovo;
          for (const Pedaco& p : perdidas) {
            Decisao& d = decisoes[p.decisao];
            if (!refeitas.contains(p.decisao)) {
              if (!cache.visibilidadeDe(c, esquema, tabela, d.papel, &d.funcao, &d.colunas)) continue;
              refeitas.insert(p.decisao);
            }
            denovo << p;
          }
          if (!denovo.isEmpty()) decidir(denovo);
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
