#pragma once
// One chat row as the chat state keeps it: the columns the screens read, with the texts that
// repeat across a history (the channel, authors, mentioned people) shared between rows. A long
// history held as parsed JSON objects cost several times the text it carries.
#include <QHash>
#include <QJsonObject>
#include <QList>
#include <QSet>
#include <QSharedData>
#include <QString>
#include <QStringList>
#include <limits>

// Hands out one shared copy of each text it has seen.
class TextosCompartilhados {
 public:
  QString operator()(const QString& texto);
  void limpar() { _textos.clear(); }

 private:
  QSet<QString> _textos;
};

struct MensagemChat {
  static constexpr double kSemNumero = std::numeric_limits<double>::quiet_NaN();

  QString id;
  QString canalId;
  QString autor;
  QString conteudo;
  QString criadoEm;
  qint64 instante = 0;  // criado_em in µs since the epoch (0 when it does not parse): the order key
  bool fixada = false;
  bool pendente = false;  // an optimistic send not stored yet

  // The columns most rows leave empty, kept apart so those rows do not pay for them. Texts are
  // null where the row had null, apart from an empty text; numbers NaN where absent or not numbers.
  const QString& respondeA() const { return extras().respondeA; }
  const QString& editadaEm() const { return extras().editadaEm; }
  const QString& anexoMiniatura() const { return extras().anexoMiniatura; }
  const QString& anexoCompleto() const { return extras().anexoCompleto; }
  const QString& anexoExpiraEm() const { return extras().anexoExpiraEm; }
  const QStringList& mencoes() const { return extras().mencoes; }
  double anexoLargura() const { return extras().anexoLargura; }
  double anexoAltura() const { return extras().anexoAltura; }
  double anexoBytes() const { return extras().anexoBytes; }
  void definirEditadaEm(const QString& quando);

  // From a row of the backend's (or an optimistic one); repeated texts go through `compartilhar`.
  static MensagemChat de(const QJsonObject& linha, TextosCompartilhados& compartilhar);
  // The row again, for the code that reads rows as objects (one built row, a quote, an action).
  QJsonObject json() const;
  bool operator==(const MensagemChat& o) const;

 private:
  struct Extras : QSharedData {
    QString respondeA, editadaEm, anexoMiniatura, anexoCompleto, anexoExpiraEm;
    QStringList mencoes;
    double anexoLargura = kSemNumero, anexoAltura = kSemNumero, anexoBytes = kSemNumero;
    bool vazio() const;
    bool operator==(const Extras& o) const;
  };
  const Extras& extras() const;
  QSharedDataPointer<Extras> _extras;  // null: every one of them absent
};

// One person's reaction on a row (the row is the key it is kept under).
struct ReacaoChat {
  QString emoji;
  QString perfilId;
  bool operator==(const ReacaoChat&) const = default;
};
using ReacoesChat = QHash<QString, QList<ReacaoChat>>;  // message id → its reactions, in arrival order

// Rows order by their instant, then by id: the order of the backend's pages.
bool antesNaOrdem(const MensagemChat& a, const MensagemChat& b);
// criado_em as µs since the epoch; 0 when it does not parse. Any number of fraction digits.
qint64 microsDeIso(const QString& texto);
