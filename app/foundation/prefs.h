#pragma once
// The user's preferences: one JSON object under "disc:prefs" in the local store, laid over
// a table of defaults. Every change writes the whole object and notifies.
#include <QJsonObject>
#include <QJsonValue>
#include <QObject>
#include <QSet>
#include <QString>
#include <functional>
#include <optional>

struct PresetTela {
  QString rotulo;
  int largura = 0;
  int altura = 0;
  int frameRate = 0;
  int bitrate = 0;
  bool teste = false;
};

class Prefs : public QObject {
  Q_OBJECT
 public:
  static Prefs& i();

  // The map, loaded (and migrated) on first use.
  const QJsonObject& todas();

  // Typed reads. A stored value of another type than the accessor expects reads as missing:
  // n → 0, b → false, s → "" (never a crash, never the default in disguise).
  int n(const QString& chave);
  bool b(const QString& chave);
  QString s(const QString& chave);
  QJsonValue valor(const QString& chave);

  void definir(const QString& chave, const QJsonValue& valor);
  // The key of the last change made through `definir`; empty before the first.
  const QString& ultimaChave() const { return _ultimaChave; }

  QSet<QString> comunidadesSilenciadas();
  bool comunidadeSilenciada(const QString& id);
  void silenciarComunidade(const QString& id, bool silenciar);

  QString nomeDoPresetDaTela();
  PresetTela presetDaTela();

  static const QJsonObject& padroes();
  static const QList<QPair<QString, PresetTela>>& presets();
  static std::optional<PresetTela> preset(const QString& chave);

  // Forgets the loaded map (tests; the next read loads from the store again).
  void recarregar();

 Q_SIGNALS:
  void mudou();
  // The same change with its key: listeners that react per key miss none when two keys are
  // written before they run.
  void mudouChave(const QString& chave);

 private:
  Prefs() = default;
  std::optional<QJsonObject> _mapa;
  QString _ultimaChave;
};

// Whether the current user may use a preset: non-test presets always; test presets on a preview
// site, or for a signed-in user the site lists among its testers.
bool presetDisponivel(const QString& chave);

// Opens the local key-value store in the application-data folder (dados::prefsLocais).
void iniciarPrefsLocais();
