/*
 * Loads the bundled font files and turns a profile's font choice into a text style. Registration
 * runs in two batches, each at most once: the text faces through registrar, the profile faces when
 * familiaReal meets a name it has not registered. Both fill one shared map from the kit's names to
 * the family names Qt reports. comFonteZumel looks the profile's code up in the list and passes
 * the match to aplicarFonteZumel, which resolves the family through that map.
 */
#include "app/ui/fontes_perfil.h"

#include <QFontDatabase>
#include <QGuiApplication>
#include <QHash>
#include <QScreen>
#include <iterator>

namespace {
// Rows may share a `familia`, one for each weight. Their order matters: registrarDe works on index
// ranges, so the text faces have to stay in front.
struct Arquivo {
  const char* familia;  // the name the kit uses
  const char* arquivo;  // in ":/fontes/"
};
// The four free faces: Press Start 2P (pixel), Permanent Marker (marker), UnifrakturMaguntia
// (blackletter), Special Elite (typewriter).
constexpr Arquivo kArquivos[] = {
    {"FamiljenGrotesk", "familjen-grotesk-latin-400-normal.ttf"},
    {"FamiljenGrotesk", "familjen-grotesk-latin-500-normal.ttf"},
    {"FamiljenGrotesk", "familjen-grotesk-latin-600-normal.ttf"},
    {"FamiljenGrotesk", "familjen-grotesk-latin-700-normal.ttf"},
    {"ZumelBungee", "bungee-latin-400-normal.ttf"},
    {"ZumelPacifico", "pacifico-latin-400-normal.ttf"},
    {"ZumelPixel", "press-start-2p-latin-400-normal.ttf"},
    {"ZumelLobster", "lobster-latin-400-normal.ttf"},
    {"ZumelRighteous", "righteous-latin-400-normal.ttf"},
    {"ZumelMarcador", "permanent-marker-latin-400-normal.ttf"},
    {"ZumelGotica", "unifrakturmaguntia-latin-400-normal.ttf"},
    {"ZumelComfortaa", "comfortaa-latin-600-normal.ttf"},
    {"ZumelOrbitron", "orbitron-latin-600-normal.ttf"},
    {"ZumelCaveat", "caveat-latin-600-normal.ttf"},
    {"ZumelBangers", "bangers-latin-400-normal.ttf"},
    {"ZumelMaquina", "special-elite-latin-400-normal.ttf"},
};

// The first four are the text face; the rest are the profile faces.
constexpr int kFacesDoTexto = 4;

QHash<QString, QString>& reais() {
  static QHash<QString, QString> r;
  return r;
}

// Registers the rows from `de` up to but not including `ate`. A file that fails to load gets the
// id -1 and adds no entry, which familiaReal later reports as an empty name.
void registrarDe(int de, int ate) {
  for (int i = de; i < ate; ++i) {
    const Arquivo& a = kArquivos[i];
    const int id = QFontDatabase::addApplicationFont(QStringLiteral(":/fontes/") + QLatin1String(a.arquivo));
    const QStringList fams = id >= 0 ? QFontDatabase::applicationFontFamilies(id) : QStringList();
    // The toolkit keeps a face's own family name; the kit's names map onto it.
    if (!fams.isEmpty()) reais().insert(QLatin1String(a.familia), fams.first());
  }
}

// Each face is a compressed file to inflate and parse: the profile faces wait until a profile
// shows one, which the sign-in screens never do.
void registrarFacesDePerfil() {
  // The initialiser of a local static runs once, so a face that failed to load is not tried again
  // on later calls.
  static const bool feito = [] {
    registrarDe(kFacesDoTexto, int(std::size(kArquivos)));
    return true;
  }();
  (void)feito;
}
}  // namespace

namespace fontes {

void registrar() {
  static const bool feito = [] {
    registrarDe(0, kFacesDoTexto);
    return true;
  }();
  (void)feito;
}

// `familia` must be spelled as in kArquivos, or familiaReal finds nothing. peso600 is true for the
// three faces whose bundled file is the 600 weight, so the weight requested matches the file.
const QVector<FonteZumel>& lista() {
  static const QVector<FonteZumel> l{
      {"bungee", "Bungee", "ZumelBungee", 0.9, false},          {"pacifico", "Pacifico", "ZumelPacifico", 1.0, false},
      {"pixel", "Pixel", "ZumelPixel", 0.7, false},             {"lobster", "Lobster", "ZumelLobster", 1.05, false},
      {"righteous", "Righteous", "ZumelRighteous", 1.0, false}, {"marcador", "Marcador", "ZumelMarcador", 1.0, false},
      {"gotica", "Gótica", "ZumelGotica", 1.1, false},          {"comfortaa", "Comfortaa", "ZumelComfortaa", 1.0, true},
      {"orbitron", "Orbitron", "ZumelOrbitron", 0.9, true},     {"caveat", "Caveat", "ZumelCaveat", 1.2, true},
      {"bangers", "Bangers", "ZumelBangers", 1.1, false},       {"maquina", "Máquina", "ZumelMaquina", 1.0, false},
  };
  return l;
}

QString familiaReal(const QString& familia) {
  registrar();
  // The text face is found without loading the profile faces. A name that stays unknown after both
  // batches gives an empty string.
  if (!reais().contains(familia)) registrarFacesDePerfil();
  return reais().value(familia);
}

}  // namespace fontes

std::optional<FonteZumel> fonteZumelDe(const std::optional<QJsonObject>& perfil, UsoFonteZumel uso) {
  if (!perfil) return std::nullopt;
  const QJsonValue v = perfil->value(uso == UsoFonteZumel::nome ? QLatin1String("fonte_nome") : QLatin1String("fonte_chat"));
  // An absent field, a null or a number counts as no choice, just like a code that is not in the
  // list.
  if (!v.isString()) return std::nullopt;
  for (const FonteZumel& f : fontes::lista())
    if (f.codigo == v.toString()) return f;
  return std::nullopt;
}

EstiloTexto aplicarFonteZumel(const EstiloTexto& estilo, const FonteZumel& fonte) {
  EstiloTexto r = estilo;
  const QString real = fontes::familiaReal(fonte.familia);
  // If the face did not load, the kit's name takes its place, and Qt moves on to kFamilia when it
  // cannot find that family.
  r.fonte.setFamilies({real.isEmpty() ? fonte.familia : real, QString::fromLatin1(kFamilia)});
  // The resolve mask tells a size the style set from a default one, which is left unset so that it
  // can still be inherited. With escala 1.2, 10 points become 12.
  if (estilo.fonte.resolveMask() & QFont::SizeResolved) r.fonte.setPointSizeF(estilo.fonte.pointSizeF() * fonte.escala);
  r.fonte.setWeight(fonte.peso600 ? QFont::DemiBold : QFont::Normal);
  return r;
}

EstiloTexto comFonteZumel(const EstiloTexto& estilo, const std::optional<QJsonObject>& perfil, UsoFonteZumel uso) {
  const std::optional<FonteZumel> f = fonteZumelDe(perfil, uso);
  return f ? aplicarFonteZumel(estilo, *f) : estilo;
}
