#include "app/foundation/prefs.h"

#include <QDir>
#include <QJsonDocument>
#include <QStandardPaths>
#include <cmath>
#include <limits>

#include "app/foundation/armazem_local.h"
#include "app/foundation/config_site.h"
#include "app/foundation/sessao_backend.h"

namespace {

const QString kChave = QStringLiteral("disc:prefs");

int truncarInt(double d) {
  if (!std::isfinite(d)) return 0;
  d = std::trunc(d);
  if (d >= double(std::numeric_limits<int>::max())) return std::numeric_limits<int>::max();
  if (d <= double(std::numeric_limits<int>::min())) return std::numeric_limits<int>::min();
  return int(d);
}

}  // namespace

Prefs& Prefs::i() {
  static Prefs p;
  return p;
}

const QJsonObject& Prefs::padroes() {
  static const QJsonObject p{
      {QStringLiteral("fonteChat"), 100},        {QStringLiteral("badges"), true},
      {QStringLiteral("somChamada"), true},      {QStringLiteral("somMensagem"), true},
      {QStringLiteral("avisoDM"), true},         {QStringLiteral("avisoMencao"), true},
      {QStringLiteral("avisoDesktop"), false},   {QStringLiteral("cameraId"), QString()},
      {QStringLiteral("micId"), QString()},      {QStringLiteral("saidaId"), QString()},
      {QStringLiteral("volumeMic"), 100},        {QStringLiteral("volumeSaida"), 100},
      {QStringLiteral("volumeSons"), 100},       {QStringLiteral("sonsFavoritos"), QString()},
      {QStringLiteral("sonsUso"), QString()},    {QStringLiteral("reducaoRuido"), QStringLiteral("isolamento")},
      {QStringLiteral("sensibilidadeAuto"), true}, {QStringLiteral("sensibilidadeDb"), -60},
      {QStringLiteral("cancelamentoEco"), true}, {QStringLiteral("apertarParaFalar"), false},
      {QStringLiteral("teclaFalar"), QStringLiteral("KeyK")}, {QStringLiteral("qualidadeTela"), QStringLiteral("720p")},
      {QStringLiteral("fluidezTela"), false},    {QStringLiteral("audioTela"), false},
      {QStringLiteral("comunidadesMudas"), QString()}, {QStringLiteral("versaoPrefs"), 2},
  };
  return p;
}

const QList<QPair<QString, PresetTela>>& Prefs::presets() {
  static const QList<QPair<QString, PresetTela>> t{
      {QStringLiteral("360p"), {QStringLiteral("360p — mais leve"), 640, 360, 30, 800000, false}},
      {QStringLiteral("480p"), {QStringLiteral("480p — equilíbrio"), 854, 480, 30, 1200000, false}},
      {QStringLiteral("720p"), {QStringLiteral("720p — mais nítido"), 1280, 720, 30, 2500000, false}},
      {QStringLiteral("1080p"), {QStringLiteral("1080p — máximo"), 1920, 1080, 30, 4000000, false}},
      {QStringLiteral("720p60"), {QStringLiteral("720p 60fps — teste"), 1280, 720, 60, 4000000, true}},
  };
  return t;
}

std::optional<PresetTela> Prefs::preset(const QString& chave) {
  for (const auto& [k, p] : presets())
    if (k == chave) return p;
  return std::nullopt;
}

const QJsonObject& Prefs::todas() {
  if (_mapa) return *_mapa;
  QJsonObject guardado;
  if (ArmazemLocal* a = dados::prefsLocais()) {
    if (auto t = a->texto(kChave)) {
      QJsonParseError erro{};
      QJsonDocument d = QJsonDocument::fromJson(t->toUtf8(), &erro);
      if (erro.error == QJsonParseError::NoError && d.isObject()) guardado = d.object();
    }
  }
  const QJsonValue versao = guardado.value(QStringLiteral("versaoPrefs"));
  if ((versao.isUndefined() || versao.isNull()) && guardado.value(QStringLiteral("qualidadeTela")) == QStringLiteral("480p"))
    guardado.remove(QStringLiteral("qualidadeTela"));
  static const QSet<QString> antigos{QStringLiteral("leve"), QStringLiteral("medio"), QStringLiteral("forte"),
                                     QStringLiteral("avancado")};
  if (antigos.contains(guardado.value(QStringLiteral("reducaoRuido")).toString()))
    guardado.insert(QStringLiteral("reducaoRuido"), QStringLiteral("isolamento"));

  QJsonObject m = padroes();
  for (auto it = guardado.begin(); it != guardado.end(); ++it) m.insert(it.key(), it.value());
  m.insert(QStringLiteral("versaoPrefs"), 2);
  _mapa = m;
  return *_mapa;
}

int Prefs::n(const QString& chave) {
  const QJsonValue v = todas().value(chave);
  return v.isDouble() ? truncarInt(v.toDouble()) : 0;
}

bool Prefs::b(const QString& chave) { return todas().value(chave) == QJsonValue(true); }

QString Prefs::s(const QString& chave) {
  const QJsonValue v = todas().value(chave);
  if (v.isString()) return v.toString();
  if (v.isBool()) return v.toBool() ? QStringLiteral("true") : QStringLiteral("false");
  if (v.isDouble()) {
    const double d = v.toDouble();
    if (std::isfinite(d) && d == std::trunc(d) && std::abs(d) < 1e15) return QString::number(qint64(d));
    return QString::number(d, 'g', 17);
  }
  return {};
}

QJsonValue Prefs::valor(const QString& chave) { return todas().value(chave); }

void Prefs::definir(const QString& chave, const QJsonValue& valor) {
  todas();
  if (_mapa->value(chave) == valor && !valor.isObject() && !valor.isArray()) return;
  _mapa->insert(chave, valor);
  if (ArmazemLocal* a = dados::prefsLocais())
    a->gravar(kChave, QString::fromUtf8(QJsonDocument(*_mapa).toJson(QJsonDocument::Compact)));
  _ultimaChave = chave;
  Q_EMIT mudou();
  Q_EMIT mudouChave(chave);
}

QSet<QString> Prefs::comunidadesSilenciadas() {
  QSet<QString> r;
  for (const QString& p : s(QStringLiteral("comunidadesMudas")).split(QLatin1Char(',')))
    if (!p.isEmpty()) r.insert(p);
  return r;
}

bool Prefs::comunidadeSilenciada(const QString& id) { return comunidadesSilenciadas().contains(id); }

void Prefs::silenciarComunidade(const QString& id, bool silenciar) {
  // Kept in stored order so the text stays stable.
  QStringList ids;
  for (const QString& p : s(QStringLiteral("comunidadesMudas")).split(QLatin1Char(',')))
    if (!p.isEmpty() && !ids.contains(p)) ids << p;
  if (silenciar && !ids.contains(id) && !id.isEmpty()) ids << id;
  if (!silenciar) ids.removeAll(id);
  definir(QStringLiteral("comunidadesMudas"), ids.join(QLatin1Char(',')));
}

QString Prefs::nomeDoPresetDaTela() {
  const QString k = s(QStringLiteral("qualidadeTela"));
  if (preset(k) && presetDisponivel(k)) return k;
  return QStringLiteral("720p");
}

PresetTela Prefs::presetDaTela() { return *preset(nomeDoPresetDaTela()); }

void Prefs::recarregar() {
  _mapa.reset();
  _ultimaChave.clear();
}

bool presetDisponivel(const QString& chave) {
  auto p = Prefs::preset(chave);
  if (!p) return false;
  if (!p->teste) return true;
  if (!temConfig()) return false;
  if (config().ehPreview) return true;
  if (!sbIniciado()) return false;
  const std::optional<supabase::Sessao> sessao = sb().auth().sessao();
  return sessao && config().presetsTesteIds.contains(sessao->usuarioId());
}

void iniciarPrefsLocais() {
  if (dados::prefsLocais()) return;
  const QString dir = QStandardPaths::writableLocation(QStandardPaths::AppDataLocation);
  QDir().mkpath(dir);
  dados::definirPrefsLocais(std::make_unique<ArmazemArquivo>(QDir(dir).filePath(QStringLiteral("local.json"))));
}
