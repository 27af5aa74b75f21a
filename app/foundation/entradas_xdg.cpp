/*
 * Builds desktop entries as text and writes them into the user's XDG folders, then points the URL
 * scheme at the program in mimeapps.list. Both entries take their command from `comando`, which
 * quotes through `argumentoExec`; an empty command means the path cannot be expressed, and the
 * callers then write nothing. Writes go through `gravar`, which replaces a file whole.
 */
#include "app/foundation/entradas_xdg.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QSaveFile>
#include <QStandardPaths>
#include <QStringList>

#include "app/foundation/config_site.h"

namespace entradasXdg {

namespace {

QString pastaConfig() { return QStandardPaths::writableLocation(QStandardPaths::GenericConfigLocation); }
QString pastaDados() { return QStandardPaths::writableLocation(QStandardPaths::GenericDataLocation); }

// QSaveFile writes to a temporary file and renames it in `commit`, which also reports an earlier
// failed write. On failure the previous file stays as it was.
bool gravar(const QString& caminho, const QByteArray& conteudo) {
  if (!QDir().mkpath(QFileInfo(caminho).absolutePath())) return false;
  QSaveFile f(caminho);
  if (!f.open(QIODevice::WriteOnly)) return false;
  f.write(conteudo);
  return f.commit();
}

// `exec` goes in as it is, so it must already be escaped.
QByteArray entrada(const QString& exec, const QStringList& extras) {
  QStringList linhas{QStringLiteral("[Desktop Entry]"), QStringLiteral("Type=Application"), QStringLiteral("Name=Ondrel"),
                     QStringLiteral("Exec=") + exec, QStringLiteral("Icon=ondrel"), QStringLiteral("Terminal=false")};
  linhas += extras;
  return (linhas.join(QLatin1Char('\n')) + QLatin1Char('\n')).toUtf8();
}

// The command of an entry: the program, started against the origin this one runs against, so
// a login start or a clicked link reaches the same site.
QString comando(const QString& executavel) {
  const QString exec = argumentoExec(executavel);
  if (exec.isEmpty() || qEnvironmentVariableIsEmpty("ONDREL_URL")) return exec;
  const QString origem = origemDoSite();
  if (origem == QLatin1String(kOrigemPadrao)) return exec;
  // The result has the form env "ONDREL_URL=<origin>" "<program>": `env` sets the variable,
  // because an Exec key has no syntax for it.
  return QStringLiteral("env ") + argumentoExec(QStringLiteral("ONDREL_URL=") + origem) + QLatin1Char(' ') + exec;
}

}  // namespace

QString argumentoExec(const QString& caminho) {
  if (caminho.isEmpty()) return {};
  QString citado = QStringLiteral("\"");
  for (const QChar c : caminho) {
    if (c == QLatin1Char('\n') || c == QLatin1Char('\r') || c.category() == QChar::Other_Control) return {};
    // First pass, the quoting rule: /a$b becomes "/a\$b". The later doubling turns that into
    // "/a\\$b", and a literal backslash in the path ends up as four.
    if (c == QLatin1Char('"') || c == QLatin1Char('`') || c == QLatin1Char('$') || c == QLatin1Char('\\'))
      citado += QLatin1Char('\\');
    citado += c;
  }
  citado += QLatin1Char('"');
  // The string rule is applied to the value before the quoting rule is read, so every
  // backslash is written twice; "%" would start a field code.
  citado.replace(QLatin1Char('\\'), QStringLiteral("\\\\"));
  citado.replace(QLatin1Char('%'), QStringLiteral("%%"));
  return citado;
}

QString arquivoAutostart() { return pastaConfig() + QStringLiteral("/autostart/ondrel.desktop"); }
QString arquivoAutostartAntigo() { return pastaConfig() + QStringLiteral("/autostart/halvar.desktop"); }
QString arquivoProtocolo() { return pastaDados() + QStringLiteral("/applications/ondrel.desktop"); }
QString arquivoMimeapps() { return pastaConfig() + QStringLiteral("/mimeapps.list"); }

bool autostartLigado() {
  QFile f(arquivoAutostart());
  if (!f.open(QIODevice::ReadOnly)) return false;
  // Spaces are dropped before comparing, so "Hidden = true" also counts as switched off; letter
  // case must match.
  for (const QByteArray& linha : f.readAll().split('\n'))
    if (linha.trimmed().replace(' ', "") == "Hidden=true") return false;
  return true;
}

bool gravarAutostart(const QString& executavel) {
  const QString exec = comando(executavel);
  if (exec.isEmpty()) return false;
  return gravar(arquivoAutostart(), entrada(exec + QStringLiteral(" --oculto"),
                                            {QStringLiteral("X-GNOME-Autostart-enabled=true")}));
}

void removerAutostart() { QFile::remove(arquivoAutostart()); }

bool migrarAutostart(const QString& executavel) {
  if (!QFileInfo::exists(arquivoAutostartAntigo())) return false;
  QFile::remove(arquivoAutostartAntigo());
  return gravarAutostart(executavel);
}

bool registrarProtocolo(const QString& executavel) {
  // The entry is written before the association, so a failure there leaves mimeapps.list
  // untouched.
  const QString exec = comando(executavel);
  if (exec.isEmpty()) return false;
  // The link arrives as one argument; the running program hands it on as a URL only.
  if (!gravar(arquivoProtocolo(), entrada(exec + QStringLiteral(" %u"), {QStringLiteral("NoDisplay=true"),
                                                                        QStringLiteral("MimeType=x-scheme-handler/ondrel;")})))
    return false;

  // The association, as `xdg-mime default` would write it, keeping every other line.
  const QByteArray associacao = "x-scheme-handler/ondrel=ondrel.desktop";
  QList<QByteArray> linhas;
  {
    QFile f(arquivoMimeapps());
    if (f.open(QIODevice::ReadOnly)) linhas = f.readAll().split('\n');
  }
  while (!linhas.isEmpty() && linhas.last().trimmed().isEmpty()) linhas.removeLast();
  int secao = -1;
  bool naSecao = false;
  // Old associations are removed just inside the default section, so other sections keep theirs.
  // Removal happens below the latest heading found, so `secao` stays valid, and `i--` keeps the
  // line that moves up from being skipped. If the heading occurs twice, the last one receives the
  // new line.
  for (int i = 0; i < linhas.size(); ++i) {
    const QByteArray t = linhas[i].trimmed();
    if (t.startsWith('[')) {
      naSecao = t == "[Default Applications]";
      if (naSecao) secao = i;
    } else if (naSecao && t.startsWith("x-scheme-handler/ondrel=")) {
      linhas.removeAt(i--);
    }
  }
  // Without the section it is added at the end, after a blank line if the file had content. An
  // empty file gets the heading at 0 and the association at 1.
  if (secao < 0) {
    if (!linhas.isEmpty()) linhas.append(QByteArray());
    linhas.append("[Default Applications]");
    secao = int(linhas.size()) - 1;
  }
  linhas.insert(secao + 1, associacao);
  return gravar(arquivoMimeapps(), linhas.join('\n') + '\n');
}

}  // namespace entradasXdg
