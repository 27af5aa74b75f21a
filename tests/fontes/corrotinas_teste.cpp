// A coroutine's reference parameter dangles once the caller's temporary is gone at the first
// suspension; a crash of exactly that kind shipped once. Every QCoro::Task function, lambda and
// std::function signature in the tree must take its parameters by value.
#include <QDirIterator>
#include <QFile>
#include <QRegularExpression>
#include <gtest/gtest.h>

namespace {

// Source text with comments, string and character literals blanked (offsets kept, so line
// numbers stay right).
QString semComentarios(const QString& t) {
  // The scan reads t and blanks only r, so erased text never changes what the loop sees next.
  QString r = t;
  qsizetype i = 0;
  const qsizetype n = t.size();
  // Blanks the half-open range [de, ate). The k < n test matters because a backslash as the last
  // character can push the end one past the text.
  auto apagar = [&](qsizetype de, qsizetype ate) {
    for (qsizetype k = de; k < ate && k < n; ++k)
      if (r[k] != u'\n') r[k] = u' ';
  };
  while (i < n) {
    if (t[i] == u'/' && i + 1 < n && t[i + 1] == u'/') {
      qsizetype f = t.indexOf(u'\n', i);
      if (f < 0) f = n;
      apagar(i, f);
      i = f;
    } else if (t[i] == u'/' && i + 1 < n && t[i + 1] == u'*') {
      qsizetype f = t.indexOf(QStringLiteral("*/"), i + 2);
      f = f < 0 ? n : f + 2;
      apagar(i, f);
      i = f;
    } else if (t[i] == u'R' && i + 2 < n && t[i + 1] == u'"') {
      // A raw string ends at its own delimiter, not at the first quote: for R"x(a)x" the closing
      // text is )x".
      const qsizetype abre = t.indexOf(u'(', i);
      const QString fim = u')' + t.mid(i + 2, abre - i - 2) + u'"';
      qsizetype f = t.indexOf(fim, abre);
      f = f < 0 ? n : f + fim.size();
      apagar(i + 1, f);
      i = f;
    } else if (t[i] == u'"' || (t[i] == u'\'' && !(i > 0 && t[i - 1].isDigit()))) {
      // A single quote right after a digit does not come here, so the separators in 1'000'000 do
      // not open a character literal.
      const QChar aspa = t[i];
      // A backslash skips the following character as well, so an escaped quote does not end the
      // literal. An unclosed literal stops at the line end and cannot swallow the rest of the
      // file.
      qsizetype f = i + 1;
      while (f < n && t[f] != aspa && t[f] != u'\n') f += t[f] == u'\\' ? 2 : 1;
      apagar(i + 1, f);
      i = f + 1;
    } else {
      ++i;
    }
  }
  return r;
}

// The balanced bracket group that starts at `abre` (an opening bracket); -1 when unbalanced.
qsizetype fechamento(const QString& t, qsizetype abre) {
  // One depth counter serves all three bracket kinds. Angle brackets stay out of it, because the >
  // of an arrow or a comparison would upset the count.
  int prof = 0;
  for (qsizetype i = abre; i < t.size(); ++i) {
    const QChar c = t[i];
    if (c == u'(' || c == u'[' || c == u'{') ++prof;
    if (c == u')' || c == u']' || c == u'}') {
      if (--prof == 0) return i;
    }
  }
  return -1;
}

// Parameters of a list (without its parentheses) that are references or views. Only the
// outermost level counts: `std::function<void(const QString&)>` by value is fine.
QStringList parametrosRuins(const QString& lista) {
  static const QRegularExpression vista(QStringLiteral(R"(\b(QStringView|QByteArrayView|QLatin1String|QLatin1StringView|QUtf8StringView|QAnyStringView|string_view|span)\b)"));
  QStringList ruins;
  // atual keeps the whole parameter for the report, raso only its outermost characters for the
  // verdict: std::function<void(const QString&)> f leaves "std::function f" in raso, which holds
  // no reference.
  QString atual, raso;
  int prof = 0;
  auto fechar = [&] {
    const QString p = atual.simplified();
    // The default value is cut off, so an & in an expression after = does not count as a
    // reference.
    const QString tipo = raso.section(u'=', 0, 0);
    if (!p.isEmpty() && (tipo.contains(u'&') || vista.match(tipo).hasMatch())) ruins << p;
    atual.clear();
    raso.clear();
  };
  for (const QChar c : lista) {
    // Only a comma at depth 0 separates parameters; the one in QHash<int, int> m stays inside its
    // parameter.
    if (c == u',' && prof == 0) {
      fechar();
      continue;
    }
    if (c == u'(' || c == u'<' || c == u'[' || c == u'{') ++prof;
    // The depth stops at 0, so an unmatched closer, such as the > of an arrow in a default value,
    // cannot make it negative and hide later commas.
    if ((c == u')' || c == u'>' || c == u']' || c == u'}') && prof > 0) --prof;
    atual += c;
    if (prof == 0 && c != u')' && c != u'>' && c != u']' && c != u'}') raso += c;
  }
  // The last parameter has no comma after it and is closed here; an empty list adds nothing,
  // because blank text is skipped.
  fechar();
  return ruins;
}

int linhaDe(const QString& t, qsizetype pos) { return int(t.left(pos).count(u'\n')) + 1; }

// onde is "file:line" of the Task itself, so a parameter on a later line is reported at the line
// where its signature starts.
struct Achado {
  QString onde;
  QString parametro;
};

// Every Task-returning signature of one file whose parameters include a reference or a view.
std::vector<Achado> examinar(const QString& nome, const QString& original) {
  const QString t = semComentarios(original);
  std::vector<Achado> achados;
  // pos only sets the reported line; abre must be the index of the list's opening parenthesis. An
  // unbalanced list is passed over.
  auto anotar = [&](qsizetype pos, qsizetype abre) {
    const qsizetype fecha = fechamento(t, abre);
    if (fecha < 0) return;
    for (const QString& p : parametrosRuins(t.mid(abre + 1, fecha - abre - 1)))
      achados.push_back({nome + u':' + QString::number(linhaDe(t, pos)), p});
  };
  static const QRegularExpression tarefa(QStringLiteral(R"(QCoro::Task\s*<)"));
  for (auto it = tarefa.globalMatch(t); it.hasNext();) {
    const auto m = it.next();
    // Skip the template arguments of the Task itself.
    int prof = 1;
    // The match has already consumed the first <, hence the starting depth of 1. For
    // QCoro::Task<QList<int>> the loop ends just past the second >.
    qsizetype i = m.capturedEnd();
    for (; i < t.size() && prof > 0; ++i) {
      if (t[i] == u'<') ++prof;
      if (t[i] == u'>') --prof;
    }
    // What follows the Task decides its form: a name, qualified or not, and then ( is a function;
    // a bare ( is a std::function signature. A Task used as a parameter type, as in Task<T>&&
    // tarefa, matches neither.
    const QString resto = t.mid(i, 300);
    static const QRegularExpression funcao(QStringLiteral(R"(^\s*((?:[A-Za-z_]\w*\s*::\s*)*[A-Za-z_]\w*)\s*\()"));
    static const QRegularExpression assinatura(QStringLiteral(R"(^\s*\()"));
    if (const auto f = funcao.match(resto); f.hasMatch()) {
      const QString nomeF = f.captured(1);
      // capturedEnd is one past the parenthesis, so the -1 lands on it.
      if (nomeF != u"co_await" && nomeF != u"return") anotar(m.capturedStart(), i + f.capturedEnd() - 1);
    } else if (const auto s = assinatura.match(resto); s.hasMatch()) {
      anotar(m.capturedStart(), i + s.capturedEnd() - 1);  // std::function<QCoro::Task<T>(…)>
    }
    // A lambda: `[…](…) mutable -> QCoro::Task<T>`.
    static const QRegularExpression seta(QStringLiteral(R"(\)\s*(?:mutable\s*)?(?:noexcept\s*)?->\s*$)"));
    // Up to 40 characters before the Task; near the start of the file the window shrinks instead
    // of beginning at a negative index.
    const QString antes = t.mid(std::max<qsizetype>(0, m.capturedStart() - 40), std::min<qsizetype>(40, m.capturedStart()));
    if (const auto l = seta.match(antes); l.hasMatch()) {
      // Turns the match position inside the window into an index in t, that of the parenthesis
      // closing the lambda's list. The loop walks back from there to its partner, counting nested
      // pairs such as the one in std::function<void(int)>.
      qsizetype fecha = m.capturedStart() - antes.size() + l.capturedStart();
      int p = 0;
      for (qsizetype k = fecha; k >= 0; --k) {
        if (t[k] == u')') ++p;
        if (t[k] == u'(' && --p == 0) {
          anotar(m.capturedStart(), k);
          break;
        }
      }
    }
  }
  return achados;
}

TEST(Corrotinas, DetectorAcusaReferenciasEVistasSoNoNivelDeFora) {
  const QString fonte = QStringLiteral(
      "QCoro::Task<> a(const QString& x, int y);\n"
      "QCoro::Task<bool> B::b(QString x,\n  QStringView v);\n"
      "QCoro::Task<QList<int>> c(std::function<void(const QString&)> f, QString s = {});\n"
      "auto l = [](Coisa&& c) -> QCoro::Task<> { co_return; };\n"
      "std::function<QCoro::Task<int>(const Mundo& m)> fazer;\n"
      "// QCoro::Task<> comentario(const QString& x);\n"
      "auto s = \"QCoro::Task<> texto(const QString& x)\";\n"
      "QCoro::Task<> d(QObject* contexto, QString s) { co_await outra(s); }\n"
      "T esperar(QCoro::Task<T>&& tarefa);\n");
  const auto achados = examinar(QStringLiteral("f.cpp"), fonte);
  QStringList vistos;
  for (const auto& a : achados) vistos << a.onde + u' ' + a.parametro;
  EXPECT_EQ(vistos.join(u'|').toStdString(),
            "f.cpp:1 const QString& x|f.cpp:2 QStringView v|f.cpp:5 Coisa&& c|f.cpp:6 const Mundo& m");
}

TEST(Corrotinas, NenhumaTarefaRecebeReferencia) {
  // The source root comes from the environment; without it the test fails at once instead of
  // scanning nothing.
  const QString raiz = qEnvironmentVariable("ONDREL_RAIZ_FONTES");
  ASSERT_FALSE(raiz.isEmpty());
  QStringList ruins;
  int arquivos = 0;
  for (const char* pasta : {"app", "host", "plugins", "engine", "supabase", "site", "tests", "bench"}) {
    QDirIterator it(raiz + u'/' + QLatin1String(pasta), {QStringLiteral("*.h"), QStringLiteral("*.cpp")}, QDir::Files,
                    QDirIterator::Subdirectories);
    while (it.hasNext()) {
      const QString caminho = it.next();
      if (caminho.endsWith(QLatin1String("fontes/corrotinas_teste.cpp"))) continue;  // its own fixture
      QFile f(caminho);
      ASSERT_TRUE(f.open(QIODevice::ReadOnly)) << caminho.toStdString();
      ++arquivos;
      for (const auto& a : examinar(caminho.mid(raiz.size() + 1), QString::fromUtf8(f.readAll())))
        ruins << a.onde + QStringLiteral(": ") + a.parametro;
    }
  }
  // A wrong root would give no files and therefore no findings, so a minimum count keeps the test
  // from passing on an empty scan.
  EXPECT_GT(arquivos, 100);
  EXPECT_TRUE(ruins.isEmpty()) << ruins.join(u'\n').toStdString();
}

}  // namespace
