/*
 * Decides what the sign-in card says and where it goes next, working on plain values with no
 * widgets. A step gives a title, a waiting-list answer gives the next step, and typed input passes
 * through local checks that return either the text for the error line or nothing. Service failures
 * take another path: they are first reduced to one text, which is then matched against known
 * English phrases to choose a Portuguese one. Nothing is remembered between calls except the
 * compiled patterns.
 */
#include "app/screens/entrada/passos_entrada.h"

#include <QDateTime>
#include <QRegularExpression>

namespace entrada {

// TelaEntrada compares these titles to tell whether to replace the card. cadastroEmail and
// cadastroConta share one, so going from the first to the second keeps the card and plays no
// entrance.
QString tituloDoPasso(PassoEntrada passo) {
  switch (passo) {
    case PassoEntrada::login: return QStringLiteral("Entrar");
    case PassoEntrada::cadastroEmail:
    case PassoEntrada::cadastroConta: return QStringLiteral("Criar conta");
    case PassoEntrada::cadastroConfirmeEmail: return QStringLiteral("Confirme seu e-mail");
    case PassoEntrada::cadastroApelido: return QStringLiteral("Escolha seu apelido");
    case PassoEntrada::cadastroPronto: return QStringLiteral("Tudo pronto!");
    case PassoEntrada::waitlist: return QStringLiteral("Lista de espera");
    case PassoEntrada::waitlistVerifique: return QStringLiteral("Verifique seu e-mail");
    case PassoEntrada::waitlistAnalise: return QStringLiteral("Pedido em análise");
    case PassoEntrada::waitlistRejeitado: return QStringLiteral("Pedido não aprovado");
    case PassoEntrada::waitlistAprovado: return QStringLiteral("Você foi aprovado!");
  }
  return {};
}

// An absent status becomes an empty string and, like an unknown one, falls through to
// waitlistVerifique. Nothing is returned for "ja_tem_conta" alone.
std::optional<PassoEntrada> passoDoStatus(const std::optional<QString>& status) {
  const QString s = status.value_or(QString());
  if (s == QLatin1String("ja_tem_conta")) return std::nullopt;
  if (s == QLatin1String("aprovado")) return PassoEntrada::waitlistAprovado;
  if (s == QLatin1String("pendente_revisao")) return PassoEntrada::waitlistAnalise;
  if (s == QLatin1String("rejeitado")) return PassoEntrada::waitlistRejeitado;
  return PassoEntrada::waitlistVerifique;
}

QString dataDeLiberacao(const std::optional<QString>& liberaEm) {
  if (!liberaEm) return QStringLiteral("alguns dias");
  // The site writes microseconds; Qt reads at most milliseconds.
  static const QRegularExpression fracao(QStringLiteral(R"((\.\d{3})\d+)"));
  // A fraction such as ".123456" is cut to ".123". One with three digits or fewer does not match,
  // because the pattern needs a fourth, and stays as it came.
  QString t = *liberaEm;
  t.replace(fracao, QStringLiteral("\\1"));
  QDateTime d = QDateTime::fromString(t, Qt::ISODateWithMs);
  if (!d.isValid()) return QStringLiteral("alguns dias");
  return d.toLocalTime().toString(QStringLiteral("dd/MM/yyyy"));
}

std::optional<QString> conferirLogin(const QString& emailAparado, const QString& senha) {
  if (emailAparado.isEmpty() || senha.isEmpty()) return QStringLiteral("Preencha e-mail e senha.");
  return std::nullopt;
}

std::optional<QString> conferirSenhaNova(const QString& senha, const QString& confirmacao) {
  if (senha.isEmpty()) return QStringLiteral("Preencha a senha.");
  // Length is judged before equality, so a short password that also differs from its confirmation
  // reports the length. "abc1234" has 7 characters and stops here.
  if (senha.size() < 8) return QStringLiteral("A senha precisa ter pelo menos 8 caracteres.");
  if (senha != confirmacao) return QStringLiteral("As senhas não conferem.");
  return std::nullopt;
}

std::optional<QString> conferirApelido(const QString& apelidoAparado) {
  // size() counts UTF-16 units, so a character outside the basic plane, such as many emoji, counts
  // as two. Spaces at the ends count too, hence the trimmed argument.
  if (apelidoAparado.size() < 3 || apelidoAparado.size() > kApelidoMax)
    return QStringLiteral("O apelido precisa ter entre 3 e 20 caracteres.");
  // Control and direction marks would make a name look like someone else's.
  for (const QChar c : apelidoAparado)
    if (c.category() == QChar::Other_Control || c.category() == QChar::Other_Format)
      return QStringLiteral("O apelido não pode ter caracteres invisíveis ou de controle.");
  return std::nullopt;
}

QString textoDoErro(const supabase::Erro& erro) { return erro.recusa() ? erro.mensagem : erro.texto(); }

bool ehErroDeConvite(const QString& texto) { return texto.contains(QLatin1String("Essa conta e por convite")); }

QString amigavel(const supabase::Erro& erro, bool cadastro) {
  const QString t = textoDoErro(erro);
  if (t.contains(QLatin1String("Invalid login credentials"))) return QStringLiteral("E-mail ou senha incorretos.");
  if (t.contains(QLatin1String("Email not confirmed")))
    return QStringLiteral("Confirme seu e-mail antes de entrar (verifique sua caixa de entrada).");
  if (cadastro) {
    if (t.contains(QLatin1String("already registered")) || t.contains(QLatin1String("already exists")))
      return QStringLiteral("Esse e-mail já está cadastrado.");
    // The number comes from the service's own message: "at least 10 characters" yields a text
    // asking for 10. It is tried before the general weak-password case, which would otherwise hide
    // the number.
    static const QRegularExpression minimo(QStringLiteral(R"(at least (\d+) characters)"));
    if (const auto m = minimo.match(t); m.hasMatch())
      return QStringLiteral("A senha precisa ter pelo menos %1 caracteres.").arg(m.captured(1));
    if ((erro.recusa() && erro.codigo == QLatin1String("weak_password")) || t.contains(QLatin1String("should contain at least")))
      return QStringLiteral("A senha é fraca demais. Misture letras maiúsculas, minúsculas, números e símbolos.");
  }
  // An unrecognised message is shown as it came, in its own language; the general sentence stands
  // in just for an empty one.
  return t.isEmpty() ? QStringLiteral("Algo deu errado. Tente novamente.") : t;
}

}  // namespace entrada
