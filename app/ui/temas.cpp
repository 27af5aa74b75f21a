/*
 * Holds the fixed list of themes, derives a full palette from a theme's base colour, and ties the
 * stored choice to one account. Choosing a theme writes the preference first; aplicarTema() then
 * reads it back through vigente() and replaces the shared palette only if the code differs from
 * the last one applied. That last code is process-wide state, separate from the preference.
 */
#include "app/ui/temas.h"

#include "app/foundation/prefs.h"

namespace {

const QString kPreferencia = QStringLiteral("temaZumel");

QColor c(const char* hex) { return QColor(QString::fromLatin1(hex)); }  // #RRGGBB or #AARRGGBB

TemaZumel tema(const char* codigo, const char* nome, bool claro, const char* fundo, const char* a,
               const char* b, const char* cc, qreal angulo) {
  return {QString::fromLatin1(codigo), QString::fromUtf8(nome), claro, c(fundo), {c(a), c(b), c(cc)}, angulo};
}

// X moved toward the base by the fraction t, per channel.
QColor mix(const QColor& x, const QColor& base, qreal t) {
  // At t = 0 the result is x, at t = 1 the base. Alpha is not carried over, so a mixed colour is
  // opaque.
  auto canal = [t](qreal a, qreal b) { return a + (b - a) * t; };
  return QColor::fromRgbF(canal(x.redF(), base.redF()), canal(x.greenF(), base.greenF()),
                          canal(x.blueF(), base.blueF()));
}

// Empty stands for the default palette and is also the starting value, so a first call without a
// theme leaves the palette untouched.
std::optional<QString>& ultimoCodigo() {
  static std::optional<QString> u;
  return u;
}

}  // namespace

namespace temas {

// Built once and never changed, so pointers into it stay valid for the rest of the process. The
// codes are what the preference stores: renaming one makes choices saved under the old code
// resolve to no theme.
const QVector<TemaZumel>& todos() {
  static const QVector<TemaZumel> t = {
      tema("aurora", "Aurora", false, "#0E1F24", "#0B2A2C", "#123B3A", "#2B1E4A", 160),
      tema("crepusculo", "Crepúsculo", false, "#1E1530", "#2A1840", "#4A1F4F", "#6B2A4A", 165),
      tema("oceano", "Oceano", false, "#0C1A2B", "#0A1B33", "#0E3049", "#0F4A55", 170),
      tema("neon", "Neon", false, "#1A1035", "#2B1B6B", "#5B1E8C", "#A0247E", 150),
      tema("meia-noite", "Meia-noite", false, "#10122A", "#0B0D22", "#1A1D4A", "#28265E", 180),
      tema("brasa", "Brasa", false, "#26120F", "#2A0F0C", "#4A1A12", "#6E2C10", 160),
      tema("floresta", "Floresta", false, "#0F1E14", "#0C1A10", "#FF163020", "#24462A", 170),
      tema("sakura-noite", "Sakura noturna", false, "#24121F", "#2A1023", "#481A3A", "#5E2340", 160),
      tema("galaxia", "Galáxia", false, "#140F2A", "#0E0B26", "#2A1A55", "#0E3A5C", 135),
      tema("retro", "Retrô", false, "#1E1029", "#22103A", "#55204E", "#8A3A2A", 175),
      tema("uva", "Uva", false, "#1B1028", "#1A0D2E", "#341A55", "#4A2266", 160),
      tema("menta-escura", "Menta escura", false, "#0E2020", "#0B1C1E", "#0F3533", "#1E4A3C", 165),
      tema("cafe", "Café", false, "#20160F", "#1C130D", "#33231A", "#4A3020", 170),
      tema("abismo", "Abismo", false, "#0A1018", "#05080E", "#0C1726", "#FF132338", 180),
      tema("lava", "Lava", false, "#22100F", "#1F0A10", "#4A0F22", "#7A2A12", 145),
      tema("algodao-doce", "Algodão-doce", true, "#F6EEF8", "#FBD8E6", "#F4EEFB", "#D6DCFB", 160),
      tema("pessego", "Pêssego", true, "#FBF3EC", "#FCD9C4", "#FBF2E6", "#D4F2E2", 160),
      tema("ceu", "Céu", true, "#EEF4FA", "#CFE6FB", "#EEF5FC", "#DCD8FA", 170),
      tema("limonada", "Limonada", true, "#F7F7EA", "#FBF1B8", "#F6F8EC", "#CFF1DC", 165),
      tema("lavanda", "Lavanda", true, "#F2EEFA", "#E2D6FA", "#F3F0FB", "#F8DCEB", 160),
      tema("areia", "Areia", true, "#F6F1E8", "#EEDFC6", "#F7F2EA", "#E3E9D5", 175),
  };
  return t;
}

// The match is exact, case included; an unknown code gives null, which callers treat as no theme.
const TemaZumel* porCodigo(const QString& codigo) {
  for (const TemaZumel& t : todos())
    if (t.codigo == codigo) return &t;
  return nullptr;
}

// Both branches fill the same set of fields, so a colour added to one belongs in the other too.
// Surfaces are opaque mixes with the base, while rules, hovers and columns are mostly translucent
// and let what lies behind show through.
Paleta paletaDoTema(const TemaZumel& t) {
  const QColor preto(0, 0, 0), branco(255, 255, 255);
  const QColor& base = t.fundo;
  // The fraction is the share of the base that remains: white at 0.90 over a base red of 12 gives
  // 255 - 243 × 0.9, about 36, a slightly lifted surface.
  auto m = [&base](const QColor& x, qreal f) { return mix(x, base, f); };
  Paleta p;
  if (!t.claro) {
    const QColor tinta = c("#E7EBE2"), roxo = c("#9B80EC");
    p.tinta = tinta;
    p.tinta70 = comAlfa(tinta, 0.70);
    p.tinta45 = comAlfa(tinta, 0.46);
    p.tinta15 = comAlfa(tinta, 0.16);
    p.regra = comAlfa(tinta, 0.28);
    p.acento = c("#4AEC7D");
    p.roxo = roxo;
    p.noite = m(preto, 0.58);
    p.card = m(branco, 0.90);
    p.secundario = comAlfa(tinta, 0.10);
    p.secundarioHover = comAlfa(tinta, 0.16);
    p.acentoHover = c("#3ED86C");
    p.sobreAcento = c("#141A16");
    p.mudo = m(branco, 0.90);
    p.divisa = comAlfa(tinta, 0.06);
    p.destrutivo = c("#FF6B6B");
    p.destrutivoHover = c("#F04848");
    p.aviso = c("#F0B232");
    p.controleBgHover = m(preto, 0.66);
    p.controleAnel = comAlfa(roxo, 0.30);
    p.sidebar = m(preto, 0.82);
    p.sidebarHover = comAlfa(tinta, 0.07);
    p.elevado = m(branco, 0.82);
    p.statusAusente = c("#F0B232");
    p.statusOcupado = c("#FF6B6B");
    // The leading 66 is alpha, 102 of 255, so this is the ink at 40 %.
    p.statusOffline = c("#66E7EBE2");
    // The three columns darken what is behind them by 34, 20 and 8 %, leaving the content column
    // the lightest.
    p.colunaRail = comAlfa(preto, 0.34);
    p.colunaLateral = comAlfa(preto, 0.20);
    p.colunaConteudo = comAlfa(preto, 0.08);
  } else {
    const QColor tinta = c("#1E1A24"), roxo = c("#6A4FD0");
    p.tinta = tinta;
    p.tinta70 = comAlfa(tinta, 0.72);
    p.tinta45 = comAlfa(tinta, 0.50);
    p.tinta15 = comAlfa(tinta, 0.14);
    p.regra = comAlfa(tinta, 0.26);
    p.acento = c("#158A3E");
    p.roxo = roxo;
    // Here the mix goes towards white, and with only 35 % of the base left it ends up paler than
    // the card at 55 %; in the dark branch the same field is darker than the base.
    p.noite = m(branco, 0.35);
    p.card = m(branco, 0.55);
    p.secundario = comAlfa(tinta, 0.07);
    p.secundarioHover = comAlfa(tinta, 0.12);
    p.acentoHover = c("#FF117635");
    p.sobreAcento = branco;
    p.mudo = m(branco, 0.55);
    p.divisa = comAlfa(tinta, 0.08);
    p.destrutivo = c("#D33A3A");
    p.destrutivoHover = c("#B82E2E");
    p.aviso = c("#B7791F");
    p.controleBgHover = m(branco, 0.70);
    p.controleAnel = comAlfa(roxo, 0.30);
    p.sidebar = m(preto, 0.92);
    p.sidebarHover = comAlfa(tinta, 0.07);
    p.elevado = branco;
    p.statusAusente = c("#C98A12");
    p.statusOcupado = c("#D33A3A");
    p.statusOffline = c("#661E1A24");
    // Alpha 33 is 20 % white; with 30 and 42 % below, the content column is again the lightest of
    // the three.
    p.colunaRail = c("#33FFFFFF");
    p.colunaLateral = comAlfa(branco, 0.30);
    p.colunaConteudo = comAlfa(branco, 0.42);
  }
  p.fundo = base;
  p.gradiente = GradienteTema{t.cores, t.angulo};
  return p;
}

// Null unless there is a profile, the preference is an object naming that profile's id, and its
// code is still listed.
const TemaZumel* vigente(const std::optional<QJsonObject>& perfil) {
  const QJsonValue pref = Prefs::i().valor(kPreferencia);
  if (!pref.isObject() || !perfil) return nullptr;
  const QJsonObject o = pref.toObject();
  const QJsonValue conta = o.value(QStringLiteral("conta"));
  // Missing and null accounts are refused before comparing, because two undefined values compare
  // equal and a preference without an account would match a profile without an id. Types count as
  // well: the number 7 does not match the text "7".
  if (conta.isUndefined() || conta.isNull() || conta != perfil->value(QStringLiteral("id"))) return nullptr;
  const QJsonValue codigo = o.value(QStringLiteral("codigo"));
  return codigo.isString() ? porCodigo(codigo.toString()) : nullptr;
}

void aplicarTema(const std::optional<QJsonObject>& perfil) {
  const TemaZumel* t = vigente(perfil);
  const std::optional<QString> codigo = t ? std::optional(t->codigo) : std::nullopt;
  // Comparing codes is enough, since a code's colours cannot change while the process runs.
  if (codigo == ultimoCodigo()) return;
  ultimoCodigo() = codigo;
  T::paleta().definir(t ? paletaDoTema(*t) : paletaPadrao());
}

bool escolherTema(const std::optional<QString>& codigo, const std::optional<QJsonObject>& perfil) {
  // Both checks come before the write, so a false result leaves the stored choice and the palette
  // as they were.
  if (codigo && !porCodigo(*codigo)) return false;
  if (!perfil) return false;
  if (codigo) {
    // There is one preference for all accounts, so a choice made under another account replaces
    // this one.
    Prefs::i().definir(kPreferencia, QJsonObject{{QStringLiteral("codigo"), *codigo},
                                                 {QStringLiteral("conta"), perfil->value(QStringLiteral("id"))}});
  } else {
    // Null is not an object, so vigente() finds no theme and the default palette returns.
    Prefs::i().definir(kPreferencia, QJsonValue::Null);
  }
  // Must follow the write, because the theme is read back from the preference.
  aplicarTema(perfil);
  return true;
}

// The palette itself stays as it is; the next aplicarTema() that finds a theme sets it again even
// if it is the same one.
void esquecerUltimo() { ultimoCodigo().reset(); }

}  // namespace temas
