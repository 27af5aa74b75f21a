#pragma once
// How loud each remote person is heard: per-person voice and screen-audio volume (0..200,
// 100 = as received) and a local mute, kept in the local store by account ("c:<account>") once
// the account is known, else by peer id ("p:<peer>", which dies with the other side's process);
// and the playback gains the room sets on each remote track. The room owns one; UI thread only.
#include <QHash>
#include <QJsonValue>
#include <QSet>
#include <QString>

class ArmazemLocal;

namespace volumes {

inline constexpr int kPadrao = 100;
inline constexpr double kGanhoMaximo = 2.0;

// "c:" + account when it is known, else "p:" + peer id.
QString chaveDaPessoa(const QString& peerId, const QString& conta);
// "volume-peer:" + person + ":" + tipo ("voz" | "tela"), and "silenciado-peer:" + person.
QString chaveLocalVolume(const QString& pessoa, const QString& tipo);
QString chaveLocalSilencio(const QString& pessoa);

// A stored volume (decimal text): missing or not an integer is 100; clamped to 0..200.
int volumeGuardado(const QJsonValue& guardado);

// Voice plays 1.25 times louder than screen audio; both are capped at 2.0 and are 0 while the
// person is silent (deafened, microphone test, local mute).
double ganhoVoz(int volume, int volumeSaida, bool silencioso);
double ganhoTela(int volume, int volumeSaida, bool silencioso);
// The soundboard's gain; its players clamp it to 0..1.
double ganhoDosSons(int volumeSons, int volumeSaida);

class VolumesDosPares {
 public:
  // null: nothing is stored (values live in the cache only).
  explicit VolumesDosPares(ArmazemLocal* armazem) : _armazem(armazem) {}

  int volume(const QString& pessoa, const QString& tipo);
  void definirVolume(const QString& pessoa, const QString& tipo, int volume);
  bool silenciado(const QString& pessoa) const;
  void definirSilenciado(const QString& pessoa, bool silenciado);

 private:
  ArmazemLocal* _armazem;
  QHash<QString, int> _cache;  // by local key, for the room's life
  QSet<QString> _silenciados;  // by person, when nothing is stored
};

}  // namespace volumes
