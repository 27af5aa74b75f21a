/*
 * Keeps settings as JSON strings, bools and numbers in a hash, either backed by one file or held
 * in memory only. The typed reads go through the virtual `ler`, so both stores share one type
 * check. In the file store a change only marks the data as pending and queues one zero-delay
 * timer, which rewrites the whole file from the hash; the destructor writes what is still pending.
 */
#include "app/foundation/armazem_local.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QJsonDocument>
#include <QJsonObject>
#include <QSaveFile>
#include <QTimer>

namespace {
bool tipoGuardavel(const QJsonValue& v) { return v.isString() || v.isBool() || v.isDouble(); }
}  // namespace

std::optional<QString> ArmazemLocal::texto(const QString& chave) const {
  QJsonValue v = ler(chave);
  if (!v.isString()) return std::nullopt;
  return v.toString();
}

std::optional<bool> ArmazemLocal::verdade(const QString& chave) const {
  QJsonValue v = ler(chave);
  if (!v.isBool()) return std::nullopt;
  return v.toBool();
}

std::optional<double> ArmazemLocal::numero(const QString& chave) const {
  QJsonValue v = ler(chave);
  if (!v.isDouble()) return std::nullopt;
  return v.toDouble();
}

ArmazemArquivo::ArmazemArquivo(QString caminho) : _caminho(std::move(caminho)) {
  QFile f(_caminho);
  if (!f.open(QIODevice::ReadOnly)) return;
  // Text that is not a JSON object yields an empty object here, so the store then starts empty.
  const QJsonObject o = QJsonDocument::fromJson(f.readAll()).object();
  for (auto it = o.begin(); it != o.end(); ++it)
    if (tipoGuardavel(it.value())) _valores.insert(it.key(), it.value());
}

ArmazemArquivo::~ArmazemArquivo() {
  *_vivo = false;
  if (_pendente) descarregar();
}

QJsonValue ArmazemArquivo::ler(const QString& chave) const { return _valores.value(chave, QJsonValue(QJsonValue::Undefined)); }

bool ArmazemArquivo::gravar(const QString& chave, const QJsonValue& valor) {
  if (!tipoGuardavel(valor)) return false;
  _valores.insert(chave, valor);
  agendar();
  return true;
}

void ArmazemArquivo::remover(const QString& chave) {
  if (_valores.remove(chave)) agendar();
}

QStringList ArmazemArquivo::chaves() const { return _valores.keys(); }

void ArmazemArquivo::agendar() {
  if (_pendente) return;
  _pendente = true;
  // The timer can fire after the store is gone, so the lambda touches `this` only while the flag
  // exists and is true. `_pendente` is tested again because a direct `descarregar` may already
  // have written.
  std::weak_ptr<bool> vivo = _vivo;
  QTimer::singleShot(0, [this, vivo] {
    if (auto v = vivo.lock(); v && *v && _pendente) descarregar();
  });
}

void ArmazemArquivo::descarregar() {
  _pendente = false;
  QJsonObject o;
  for (auto it = _valores.cbegin(); it != _valores.cend(); ++it) o.insert(it.key(), it.value());
  QDir().mkpath(QFileInfo(_caminho).absolutePath());
  QSaveFile f(_caminho);
  if (!f.open(QIODevice::WriteOnly)) return;
  // Set before any content is written, so the values never sit in a file that others can read.
  f.setPermissions(QFileDevice::ReadOwner | QFileDevice::WriteOwner);
  f.write(QJsonDocument(o).toJson(QJsonDocument::Compact));
  f.commit();
}

QJsonValue ArmazemMemoria::ler(const QString& chave) const { return _valores.value(chave, QJsonValue(QJsonValue::Undefined)); }

bool ArmazemMemoria::gravar(const QString& chave, const QJsonValue& valor) {
  if (!tipoGuardavel(valor)) return false;
  _valores.insert(chave, valor);
  return true;
}

void ArmazemMemoria::remover(const QString& chave) { _valores.remove(chave); }
QStringList ArmazemMemoria::chaves() const { return _valores.keys(); }

namespace dados {
namespace {
std::unique_ptr<ArmazemLocal>& armazem() {
  static std::unique_ptr<ArmazemLocal> a;
  return a;
}
}  // namespace
ArmazemLocal* prefsLocais() { return armazem().get(); }
// Destroys the previous store, so pointers obtained earlier from `prefsLocais` no longer hold.
void definirPrefsLocais(std::unique_ptr<ArmazemLocal> a) { armazem() = std::move(a); }
}  // namespace dados
