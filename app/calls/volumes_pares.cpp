/*
 * Keeps each person's volume and mute, and turns volumes into playback gains. Volumes are read
 * through a cache that is filled on first use and updated on each change, while mutes are read
 * from the store each time, or from a set in memory when there is no store.
 */
#include "app/calls/volumes_pares.h"

#include <algorithm>

#include "app/foundation/armazem_local.h"

namespace volumes {

QString chaveDaPessoa(const QString& peerId, const QString& conta) {
  return conta.isEmpty() ? QStringLiteral("p:") + peerId : QStringLiteral("c:") + conta;
}

QString chaveLocalVolume(const QString& pessoa, const QString& tipo) {
  return QStringLiteral("volume-peer:") + pessoa + QLatin1Char(':') + tipo;
}

QString chaveLocalSilencio(const QString& pessoa) { return QStringLiteral("silenciado-peer:") + pessoa; }

// Parsing as a 64-bit number lets a value too big for int still be clamped: "250" and "5000000000"
// give 200, "abc" gives 100. A JSON number counts as missing, since volumes are stored as text.
int volumeGuardado(const QJsonValue& guardado) {
  if (!guardado.isString()) return kPadrao;
  bool ok = false;
  const qlonglong n = guardado.toString().trimmed().toLongLong(&ok);
  return ok ? int(std::clamp<qlonglong>(n, 0, 200)) : kPadrao;
}

namespace {
double limitar(double g) { return std::clamp(g, 0.0, kGanhoMaximo); }
int limitarVolume(int v) { return std::clamp(v, 0, 200); }
}  // namespace

double ganhoVoz(int volume, int volumeSaida, bool silencioso) {
  if (silencioso) return 0;
  // With both volumes at 100 the gain is 1.25; with both at 200 it would be 5, so the cap brings
  // it to 2.
  return limitar(limitarVolume(volume) / 100.0 * limitarVolume(volumeSaida) / 100.0 * 1.25);
}

double ganhoTela(int volume, int volumeSaida, bool silencioso) {
  if (silencioso) return 0;
  return limitar(limitarVolume(volume) / 100.0 * limitarVolume(volumeSaida) / 100.0);
}

// Neither volume is clamped here; 100 and 100 give 0.7.
double ganhoDosSons(int volumeSons, int volumeSaida) { return volumeSons / 100.0 * 0.7 * volumeSaida / 100.0; }

int VolumesDosPares::volume(const QString& pessoa, const QString& tipo) {
  const QString chave = chaveLocalVolume(pessoa, tipo);
  auto it = _cache.constFind(chave);
  if (it != _cache.cend()) return it.value();
  // Without a store a null value goes in, which yields the default, and that default is cached
  // too.
  const int v = volumeGuardado(_armazem ? _armazem->ler(chave) : QJsonValue());
  _cache.insert(chave, v);
  return v;
}

void VolumesDosPares::definirVolume(const QString& pessoa, const QString& tipo, int volume) {
  const QString chave = chaveLocalVolume(pessoa, tipo);
  const int v = limitarVolume(volume);
  _cache.insert(chave, v);
  if (_armazem) _armazem->gravar(chave, QString::number(v));
}

bool VolumesDosPares::silenciado(const QString& pessoa) const {
  if (!_armazem) return _silenciados.contains(pessoa);
  return _armazem->ler(chaveLocalSilencio(pessoa)) == QJsonValue(QStringLiteral("1"));
}

void VolumesDosPares::definirSilenciado(const QString& pessoa, bool silenciado) {
  if (!_armazem) {
    if (silenciado)
      _silenciados.insert(pessoa);
    else
      _silenciados.remove(pessoa);
    return;
  }
  // Unmuting deletes the key, so a missing entry means not muted.
  if (silenciado)
    _armazem->gravar(chaveLocalSilencio(pessoa), QStringLiteral("1"));
  else
    _armazem->remover(chaveLocalSilencio(pessoa));
}

}  // namespace volumes
