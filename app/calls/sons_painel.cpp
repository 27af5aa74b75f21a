/*
 * Turns the panel's raw inputs into the list of sections to draw. lerFavoritos and lerUso parse
 * the two stored preference texts into ordered lists, contarUso parses the usage text, adds one
 * use and writes it back as text, and secoesDeSons combines the parsed lists with the sound rows
 * and the search. Nothing here touches storage: the caller keeps the returned text and passes it
 * in again. The one thing held between calls is a constant letter table.
 */
#include "app/calls/sons_painel.h"

#include <QHash>
#include <algorithm>

namespace sons_painel {

namespace {

QString texto(const QJsonValue& v) { return v.isString() ? v.toString() : QString(); }
// Ids may arrive as JSON numbers as well as strings, so other values go through QVariant; null and
// missing both become the empty string.
QString textoDeId(const QJsonValue& v) { return v.isString() ? v.toString() : v.isNull() || v.isUndefined() ? QString() : v.toVariant().toString(); }

// Expects q to have been through normalizarBusca already, since only the sound's name is
// normalised here. An empty q lets every sound through.
bool passa(const QString& q, const QJsonObject& som) {
  return q.isEmpty() || normalizarBusca(texto(som.value(QLatin1String("nome")))).contains(q);
}

}  // namespace

QString normalizarBusca(const QString& entrada) {
  static const QHash<QChar, QChar> troca = [] {
    QHash<QChar, QChar> t;
    const auto por = [&t](const QString& de, QChar para) {
      for (QChar c : de) t.insert(c, para);
    };
    por(QStringLiteral("áàâãä"), u'a');
    por(QStringLiteral("éèêë"), u'e');
    por(QStringLiteral("íìîï"), u'i');
    por(QStringLiteral("óòôõö"), u'o');
    por(QStringLiteral("úùûü"), u'u');
    por(QStringLiteral("ç"), u'c');
    por(QStringLiteral("ñ"), u'n');
    return t;
  }();
  // Lowercasing must come before the lookup because the table holds lowercase letters alone: "
  // Ação " becomes "ação" and then "acao".
  QString s = entrada.trimmed().toLower();
  for (QChar& c : s) c = troca.value(c, c);
  return s;
}

Favoritos lerFavoritos(const QString& entrada) {
  Favoritos r;
  // Empty pieces and repeats are dropped, so "a,,b,a" gives a, b.
  for (const QString& p : entrada.split(QLatin1Char(',')))
    if (!p.isEmpty() && !r.contains(p)) r << p;
  return r;
}

Uso lerUso(const QString& entrada) {
  Uso r;
  for (const QString& p : entrada.split(QLatin1Char(','))) {
    const QStringList partes = p.split(QLatin1Char(':'));
    // Malformed entries are skipped one by one instead of spoiling the whole text. An id that
    // itself holds a colon splits into three parts and is dropped.
    if (partes.size() != 2 || partes[0].isEmpty()) continue;
    bool ok = false;
    const int n = partes[1].toInt(&ok);
    if (!ok || n <= 0) continue;
    auto it = std::find_if(r.begin(), r.end(), [&](const auto& e) { return e.first == partes[0]; });
    // A repeated id keeps its first position but takes the last valid count: "a:3,b:2,a:5" gives
    // a:5, b:2.
    if (it != r.end()) it->second = n;
    else r.append({partes[0], n});
  }
  return r;
}

QString contarUso(const QString& entrada, const QString& somId) {
  Uso uso = lerUso(entrada);
  auto it = std::find_if(uso.begin(), uso.end(), [&](const auto& e) { return e.first == somId; });
  if (it != uso.end()) ++it->second;
  else uso.append({somId, 1});
  // Sorting before the cut makes the least used entries the ones that fall off. Stability keeps
  // equal counts in their earlier order: counting b in "a:2,b:1" gives "a:2,b:2".
  std::stable_sort(uso.begin(), uso.end(), [](const auto& a, const auto& b) { return a.second > b.second; });
  QStringList partes;
  for (int i = 0; i < std::min<qsizetype>(kMaxUso, uso.size()); ++i) partes << uso[i].first + QLatin1Char(':') + QString::number(uso[i].second);
  return partes.join(QLatin1Char(','));
}

QList<QJsonArray> agruparSonsDeFora(const QJsonArray& linhas) {
  QList<QJsonArray> grupos;
  // Maps a community id to its position in grupos. A position stays valid when append reallocates
  // the list, which a reference would not. Rows without an id share the group under the empty
  // string.
  QHash<QString, int> indice;
  for (const QJsonValue& v : linhas) {
    const QString c = textoDeId(v.toObject().value(QLatin1String("comunidade_id")));
    auto it = indice.find(c);
    if (it == indice.end()) {
      it = indice.insert(c, int(grupos.size()));
      grupos.append(QJsonArray{});
    }
    grupos[*it].append(v);
  }
  return grupos;
}

QList<SecaoDeSons> secoesDeSons(const QString& busca, const std::optional<QJsonObject>& dadosDaSala, const QJsonArray& sonsDaSala,
                                const QJsonArray& sonsDeFora, const Favoritos& favoritos, const Uso& uso) {
  const QString q = normalizarBusca(busca);
  const QList<QJsonArray> grupos = agruparSonsDeFora(sonsDeFora);
  // The room's sounds come first, then the other communities' in group order; this order also
  // decides favourites and ties below.
  QList<ItemDeSom> todos;
  for (const QJsonValue& v : sonsDaSala) todos.append({v.toObject(), false});
  for (const QJsonArray& g : grupos)
    for (const QJsonValue& v : g) todos.append({v.toObject(), true});

  QList<SecaoDeSons> secoes;
  // Favourites and frequently used sounds appear only without a search, so a search lists matches
  // just under their communities.
  if (q.isEmpty()) {
    SecaoDeSons fav{QStringLiteral("favoritos"), TipoSecaoSons::favoritos, QStringLiteral("Favoritos"), {}, std::nullopt};
    // Walking the sounds instead of the favourite ids gives panel order and silently skips ids
    // whose sound is not in the panel.
    for (const ItemDeSom& i : todos)
      if (favoritos.contains(i.id())) fav.itens.append(i);
    if (!fav.itens.isEmpty()) secoes.append(fav);

    QHash<QString, int> contagem;
    for (const auto& [id, n] : uso) contagem.insert(id, n);
    QList<ItemDeSom> usados;
    for (const ItemDeSom& i : todos)
      if (contagem.value(i.id()) > 0) usados.append(i);
    // Equal counts keep panel order, and the cut to kMaxFrequentes has to follow the sort to keep
    // the highest counts.
    std::stable_sort(usados.begin(), usados.end(),
                     [&](const ItemDeSom& a, const ItemDeSom& b) { return contagem.value(a.id()) > contagem.value(b.id()); });
    if (usados.size() > kMaxFrequentes) usados = usados.mid(0, kMaxFrequentes);
    if (!usados.isEmpty())
      secoes.append({QStringLiteral("frequentes"), TipoSecaoSons::frequentes, QStringLiteral("Utilizados com frequência"), usados, std::nullopt});
  }

  if (dadosDaSala) {
    const QString id = textoDeId(dadosDaSala->value(QLatin1String("id")));
    const QString nome = texto(dadosDaSala->value(QLatin1String("nome")));
    SecaoDeSons sala{id.isEmpty() ? QStringLiteral("sala") : id, TipoSecaoSons::sala, nome.isEmpty() ? QStringLiteral("Esta comunidade") : nome,
                     {}, dadosDaSala};
    for (const QJsonValue& v : sonsDaSala)
      if (passa(q, v.toObject())) sala.itens.append({v.toObject(), false});
    // Without a search the room's section stays even when it has no sounds; with one it needs a
    // match.
    if (q.isEmpty() || !sala.itens.isEmpty()) secoes.append(sala);
  }

  for (const QJsonArray& g : grupos) {
    SecaoDeSons fora;
    fora.tipo = TipoSecaoSons::fora;
    for (const QJsonValue& v : g)
      if (passa(q, v.toObject())) fora.itens.append({v.toObject(), true});
    if (fora.itens.isEmpty()) continue;
    // A group is created together with its first row, so first() is valid here. That row supplies
    // the community's details for the whole group.
    const QJsonObject primeira = g.first().toObject();
    fora.id = textoDeId(primeira.value(QLatin1String("comunidade_id")));
    const QString nome = texto(primeira.value(QLatin1String("comunidade_nome")));
    fora.titulo = nome.isEmpty() ? QStringLiteral("Comunidade") : nome;
    fora.comunidade = QJsonObject{{QStringLiteral("nome"), primeira.value(QLatin1String("comunidade_nome"))},
                                  {QStringLiteral("icone"), primeira.value(QLatin1String("comunidade_icone"))},
                                  {QStringLiteral("avatar_url"), primeira.value(QLatin1String("comunidade_avatar"))},
                                  {QStringLiteral("cor"), primeira.value(QLatin1String("comunidade_cor"))}};
    secoes.append(fora);
  }
  return secoes;
}

}  // namespace sons_painel
