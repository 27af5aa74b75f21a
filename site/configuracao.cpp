/*
 * Builds the site's settings from three layers, each over the one before: the defaults already in
 * Configuracao, the JSON file in the data folder, and the command-line flags. lerConfiguracao
 * finds the folder first, hands the file to aplicarArquivo, then walks the flags from left to
 * right, so a repeated flag takes its last value. limitePorNome serves both the file and --limite,
 * which keeps their budget names the same. Range checks on the merged result come last.
 */
#include "site/configuracao.h"

#include <QDir>
#include <QFile>
#include <QHash>
#include <QJsonArray>
#include <QJsonDocument>

// Also appended to the errors for a missing --data and an unknown option. The text is written by
// hand, so a flag added to the loop in lerConfiguracao needs its line here as well.
QString usoDaLinhaDeComando() {
  return QStringLiteral(
      "usage: ondrel-site serve --data DIR [--listen 127.0.0.1:PORT]\n"
      "  --cadastro-aberto           anyone may sign up (tests); default: invitation only\n"
      "  --google-email EMAIL        the account the local Google stand-in signs in as\n"
      "  --captcha-verificador URL   where captcha tokens are checked (secret: settings file)\n"
      "  --turnstile-site-key KEY    captcha site key published in /config.js\n"
      "  --config-js NAME=JSON       extra /config.js field (chatBroadcast=true, ...)\n"
      "  --custo-bcrypt N            password hash cost (4..16, default 10)\n"
      "  --trabalhadores N           request threads (default: from the cores)\n"
      "  --limite NAME=N             a request budget (entradasPorEmail, ...; 0 = none)\n"
      "  --sem-demo                  no demo world in a new data folder\n"
      "  --com-demo                  the demo world after all (undoes an earlier --sem-demo)\n"
      "  --sem-turn                  no TURN relay (/turn.json answers 204)\n"
      "  --rapido                    no fsync (throw-away test data only)\n"
      "  --modelo-pg DIR             reuse prepared clusters from DIR (tests)\n"
      "  --sql DIR                   migrations folder\n");
}

namespace {

// The budgets by their settings names.
int* limitePorNome(LimitesSite& l, const QString& nome) {
  // The pointers lead into `l`, so writing through one changes the caller's budgets and it is
  // valid only as long as they are. An unknown name gives nullptr, the default of QHash::value. A
  // new field of LimitesSite can be set by name only once it is listed here.
  const QHash<QString, int*> nomes{{QStringLiteral("entradasPorEmail"), &l.entradasPorEmail},
                                   {QStringLiteral("entradasPorEndereco"), &l.entradasPorEndereco},
                                   {QStringLiteral("janelaEntradasS"), &l.janelaEntradasS},
                                   {QStringLiteral("canaisPorSocket"), &l.canaisPorSocket},
                                   {QStringLiteral("broadcastsPorSegundo"), &l.broadcastsPorSegundo},
                                   {QStringLiteral("conexoesHttp"), &l.conexoesHttp},
                                   {QStringLiteral("conexoesPorEndereco"), &l.conexoesPorEndereco},
                                   {QStringLiteral("prazoCabecaMs"), &l.prazoCabecaMs}};
  return nomes.value(nome);
}

// Keys that are absent leave the current value alone, which is why most are tested with contains
// first: toString() on a missing key would otherwise wipe a default such as the captcha verifier's
// address.
void aplicarArquivo(const QJsonObject& o, Configuracao& c) {
  if (o.contains(QStringLiteral("cadastroAberto"))) c.cadastroAberto = o.value(QStringLiteral("cadastroAberto")).toBool();
  const QJsonObject cap = o.value(QStringLiteral("captcha")).toObject();
  if (cap.contains(QStringLiteral("segredo"))) c.captchaSegredo = cap.value(QStringLiteral("segredo")).toString();
  if (cap.contains(QStringLiteral("verificador"))) c.captchaVerificador = cap.value(QStringLiteral("verificador")).toString();
  if (o.contains(QStringLiteral("turnstileSiteKey"))) c.turnstileSiteKey = o.value(QStringLiteral("turnstileSiteKey")).toString();
  const QJsonObject cfg = o.value(QStringLiteral("config")).toObject();
  // Merged field by field into configJs; a later --config-js with the same name replaces the
  // file's value.
  for (auto it = cfg.begin(); it != cfg.end(); ++it) c.configJs.insert(it.key(), it.value());
  if (o.contains(QStringLiteral("googleEmail"))) c.googleEmail = o.value(QStringLiteral("googleEmail")).toString();
  if (o.value(QStringLiteral("redirecionamentos")).isArray()) {
    // The file's list replaces the built-in prefixes instead of adding to them, so a site that
    // still wants those must repeat them; an empty array leaves none.
    c.redirecionamentos.clear();
    for (const auto& v : o.value(QStringLiteral("redirecionamentos")).toArray()) c.redirecionamentos << v.toString();
  }
  if (o.value(QStringLiteral("versao")).isObject()) c.versao = o.value(QStringLiteral("versao")).toObject();
  // The current value is passed as toInt's fallback, so a value that is not a whole number, such
  // as "12" in quotes, changes nothing.
  if (o.contains(QStringLiteral("custoBcrypt"))) c.custoBcrypt = o.value(QStringLiteral("custoBcrypt")).toInt(c.custoBcrypt);
  if (o.contains(QStringLiteral("turn"))) c.turn = o.value(QStringLiteral("turn")).toBool(true);
  // Needs no contains test: a missing key reads as undefined, and toBool then returns the current
  // value.
  c.sfuTeste = o.value(QStringLiteral("sfuTeste")).toBool(c.sfuTeste);
  if (o.contains(QStringLiteral("senhaMinima"))) c.senhaMinima = o.value(QStringLiteral("senhaMinima")).toInt(c.senhaMinima);
  const QJsonObject lim = o.value(QStringLiteral("limites")).toObject();
  // A name that limitePorNome does not know is passed over here, whereas --limite refuses it.
  for (auto it = lim.begin(); it != lim.end(); ++it)
    if (int* v = limitePorNome(c.limites, it.key())) *v = it.value().toInt(*v);
}

}  // namespace

// Fills `c` step by step, so after a failure it may already hold part of the settings and should
// not be used.
bool lerConfiguracao(const QStringList& args, Configuracao& c, QString* erro) {
  if (args.isEmpty() || args.first() != QStringLiteral("serve")) {
    *erro = usoDaLinhaDeComando();
    return false;
  }
  // Two passes: the data folder first (its settings file), then flags over it.
  for (int i = 1; i + 1 < args.size(); ++i)
    if (args[i] == QStringLiteral("--data")) c.dados = QDir(args[i + 1]).absolutePath();
  if (c.dados.isEmpty()) {
    *erro = QStringLiteral("--data DIR is required\n") + usoDaLinhaDeComando();
    return false;
  }
  QFile f(c.dados + QStringLiteral("/ondrel-site.json"));
  // The file is optional, so its absence is no error, but one that exists and cannot be read or
  // parsed stops the start rather than silently running on defaults.
  if (f.exists()) {
    if (!f.open(QIODevice::ReadOnly)) {
      *erro = QStringLiteral("cannot read %1").arg(f.fileName());
      return false;
    }
    QJsonParseError pe{};
    const QJsonDocument d = QJsonDocument::fromJson(f.readAll(), &pe);
    if (!d.isObject()) {
      *erro = QStringLiteral("%1: %2").arg(f.fileName(), pe.errorString());
      return false;
    }
    aplicarArquivo(d.object(), c);
  }
  for (int i = 1; i < args.size(); ++i) {
    const QString& a = args[i];
    // Takes the argument after the current option and moves `i` onto it, so the loop does not read
    // the value as an option. `a` stays bound to the option's own element, so messages written
    // after the move still name the option.
    auto valor = [&](QString* v) {
      if (i + 1 >= args.size()) {
        *erro = QStringLiteral("%1 needs a value").arg(a);
        return false;
      }
      *v = args[++i];
      return true;
    };
    QString v;
    if (a == QStringLiteral("--data")) {
      // Already taken by the first pass; only its value has to be stepped over.
      ++i;
    } else if (a == QStringLiteral("--listen")) {
      if (!valor(&v)) return false;
      // The last colon separates the port, because an IPv6 address has colons of its own:
      // [::1]:8080 splits into [::1] and 8080, and the brackets are then removed for QHostAddress.
      // With dp > 0, ":8080" is refused for lack of an address.
      const qsizetype dp = v.lastIndexOf(QLatin1Char(':'));
      bool ok = dp > 0;
      const uint porta = ok ? v.mid(dp + 1).toUInt(&ok) : 0;
      QHostAddress end(v.left(dp).remove(QLatin1Char('[')).remove(QLatin1Char(']')));
      // QHostAddress parses literal addresses and does no name lookup, so a host name such as
      // "localhost" ends up here as a null address.
      if (!ok || porta > 65535 || end.isNull()) {
        *erro = QStringLiteral("--listen wants ADDRESS:PORT, got %1").arg(v);
        return false;
      }
      c.endereco = end;
      c.porta = quint16(porta);
    } else if (a == QStringLiteral("--cadastro-aberto")) {
      c.cadastroAberto = true;
    } else if (a == QStringLiteral("--sem-demo")) {
      c.semDemo = true;
    } else if (a == QStringLiteral("--com-demo")) {
      c.semDemo = false;
    } else if (a == QStringLiteral("--sem-turn")) {
      c.turn = false;
    } else if (a == QStringLiteral("--rapido")) {
      c.rapido = true;
    } else if (a == QStringLiteral("--google-email")) {
      if (!valor(&c.googleEmail)) return false;
    } else if (a == QStringLiteral("--captcha-verificador")) {
      if (!valor(&c.captchaVerificador)) return false;
    } else if (a == QStringLiteral("--turnstile-site-key")) {
      if (!valor(&c.turnstileSiteKey)) return false;
    } else if (a == QStringLiteral("--modelo-pg")) {
      if (!valor(&v)) return false;
      // Made absolute now, so a relative path means the folder the program was started in even if
      // the working directory changes later.
      c.modeloPg = QDir(v).absolutePath();
    } else if (a == QStringLiteral("--sql")) {
      if (!valor(&v)) return false;
      c.pastaSql = QDir(v).absolutePath();
    } else if (a == QStringLiteral("--custo-bcrypt") || a == QStringLiteral("--trabalhadores")) {
      if (!valor(&v)) return false;
      // This only checks that the value is a number; the ranges are checked after the loop, where
      // values from the settings file pass through the same tests.
      bool ok = false;
      const int n = v.toInt(&ok);
      if (!ok) {
        *erro = QStringLiteral("%1 wants a number").arg(a);
        return false;
      }
      (a == QStringLiteral("--custo-bcrypt") ? c.custoBcrypt : c.trabalhadores) = n;
    } else if (a == QStringLiteral("--limite")) {
      if (!valor(&v)) return false;
      // For conexoesHttp=500, ig is 12: the name is the 12 characters before it and n is 500.
      // Without an equals sign ig is -1, no target is looked up and the option is refused. Zero
      // passes, since it means no limit.
      const qsizetype ig = v.indexOf(QLatin1Char('='));
      bool ok = false;
      const int n = v.mid(ig + 1).toInt(&ok);
      int* alvo = ig > 0 ? limitePorNome(c.limites, v.left(ig)) : nullptr;
      if (!alvo || !ok || n < 0) {
        *erro = QStringLiteral("--limite wants NAME=N with a known name, got %1").arg(v);
        return false;
      }
      *alvo = n;
    } else if (a == QStringLiteral("--config-js")) {
      if (!valor(&v)) return false;
      const qsizetype ig = v.indexOf(QLatin1Char('='));
      // QJsonDocument holds an object or an array at the top, so the value is wrapped in brackets
      // to let a bare one through: chatBroadcast=true is parsed as [true]. Requiring exactly one
      // element refuses both an empty value and "1,2", which would read as two.
      const QJsonDocument d = QJsonDocument::fromJson("[" + v.mid(ig + 1).toUtf8() + "]");
      if (ig <= 0 || !d.isArray() || d.array().size() != 1) {
        *erro = QStringLiteral("--config-js wants NAME=JSON, got %1").arg(v);
        return false;
      }
      c.configJs.insert(v.left(ig), d.array().first());
    } else {
      *erro = QStringLiteral("unknown option %1\n").arg(a) + usoDaLinhaDeComando();
      return false;
    }
  }
  // Tested on the merged value, so a custoBcrypt out of range in the settings file is refused here
  // too, with a message that names the flag.
  if (c.custoBcrypt < 4 || c.custoBcrypt > 16) {
    *erro = QStringLiteral("--custo-bcrypt must be within 4..16");
    return false;
  }
  // Zero is kept, as it asks for a count worked out from the machine; other values are pulled into
  // 1..64 without an error, so 200 becomes 64 and -3 becomes 1.
  if (c.trabalhadores != 0) c.trabalhadores = qBound(1, c.trabalhadores, 64);
  return true;
}
