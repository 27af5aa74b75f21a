// The stateless sections: About, Appearance and Notifications only bind preferences.
#include <QVBoxLayout>

#include "app/foundation/prefs.h"
#include "app/foundation/sessao_backend.h"
#include "app/screens/community/blocos_config.h"
#include "app/screens/community/secoes_config.h"
#include "app/ui/paleta.h"

namespace configuracoes {

// Uses no preference: the labels are filled once. The version label's accessible name is taken
// from its own text, so the two cannot differ.
QWidget* criarSecaoSobre(QWidget* pai) {
  auto* s = new QWidget(pai);
  QVBoxLayout* l = colunaDaSecao(s, QStringLiteral("Sobre"));
  auto* produto = new Rotulo(QStringLiteral("Ondrel"), [] { return Tx::corpo(12.8, T::tinta70()); });
  auto* versao = new Rotulo(QStringLiteral("Versão ") + versaoDoApp(),
                            [] { return Tx::corpo(15.2, OpcoesCorpo{std::nullopt, std::nullopt, 700}); });
  versao->setAccessibleName(versao->texto());
  auto* dica = new Dica(QStringLiteral("Chamadas de voz e vídeo, chat e comunidades. App nativo para Linux, sem navegador embutido."));
  l->addWidget(new CartaoConfig({produto, versao, dica}, s));
  l->addStretch(1);
  return s;
}

namespace {

// Drawn at the chat's own size rule, so it shows the chosen size.
class AmostraFonte : public Rotulo {
 public:
  // The style is a function and not a fixed value, so the size is worked out anew from the
  // preference whenever the label asks for its style.
  explicit AmostraFonte(QWidget* pai)
      : Rotulo(QStringLiteral("Assim fica o texto das mensagens neste tamanho."),
               [] { return Tx::corpo(tamanho(), OpcoesCorpo{1.45, T::tinta70(), 400}); }, pai) {
    setObjectName(QStringLiteral("amostraFonte"));
    // A new size changes the space the text needs as well as its look, so the layout is told
    // before the repaint; with update() alone the larger text could be cut off.
    connect(&Prefs::i(), &Prefs::mudou, this, [this] {
      updateGeometry();
      update();
    });
  }
  // The preference is a percentage of 14.9: 100 gives 14.9, while the slider's ends of 85 and 130
  // give about 12.7 and 19.4.
  static qreal tamanho() { return 14.9 * Prefs::i().n(QStringLiteral("fonteChat")) / 100.0; }
};

}  // namespace

// The slider and the sample are not connected to each other. The slider writes "fonteChat", and
// the sample follows the preference's change signal, so a change made elsewhere shows here too.
QWidget* criarSecaoAparencia(QWidget* pai) {
  auto* s = new QWidget(pai);
  QVBoxLayout* l = colunaDaSecao(s, QStringLiteral("Aparência"));
  auto* c = new CartaoConfig({tituloCartao(QStringLiteral("Texto do chat")),
                              new DeslizantePref(QStringLiteral("fonteChat"), QStringLiteral("Tamanho da fonte"), QStringLiteral("%"), 85, 130, 5),
                              new AmostraFonte(nullptr)},
                             s);
  l->addWidget(c);
  l->addStretch(1);
  return s;
}

// The page is generated from a table in which each card holds exactly two switches; a third would
// need a new field and a change to the inner loop.
QWidget* criarSecaoNotificacoes(QWidget* pai) {
  struct Chave {
    const char *chave, *rotulo, *descricao;
  };
  struct Cartao {
    const char* titulo;
    Chave a, b;
  };
  // The first text of each switch is its preference key, not a label: renaming one here would cut
  // the switch off from the code that reads that preference and from the saved value.
  static const Cartao cartoes[] = {
      {"Sons",
       {"somMensagem", "Som de mensagem nova",
        "Um toque curto quando chega mensagem de outra pessoa. A privada bate duas vezes, e nenhum dos dois soa como os avisos da chamada."},
       {"somChamada", "Sons da chamada", "Avisos de quem entra, quem sai e microfone ligado/desligado."}},
      {"Mensagens privadas",
       {"avisoDM", "Aviso de mensagem privada", "Um cartão no canto da tela quando alguém te manda DM. Clicar abre a conversa."},
       {"avisoDesktop", "Aviso na área de trabalho", "Notificação da área de trabalho quando o app está minimizado ou na bandeja."}},
      {"Marcações",
       {"avisoMencao", "Aviso quando te marcam",
        "Um cartão no canto da tela quando alguém escreve @seu apelido num canal. Clicar abre o canal na mensagem."},
       {"badges", "Bolinhas de não lidas", "Os contadores no trilho de comunidades, na lista de canais e na aba de amigos."}},
  };
  auto* s = new QWidget(pai);
  QVBoxLayout* l = colunaDaSecao(s, QStringLiteral("Notificações"));
  for (const Cartao& c : cartoes) {
    auto* cartao = new CartaoConfig({tituloCartao(QString::fromUtf8(c.titulo))}, s);
    // Copying the entries is cheap, as each holds three pointers to string literals. The order in
    // the braces is the order on the card.
    for (const Chave& k : {c.a, c.b})
      cartao->adicionar(new Interruptor(QString::fromUtf8(k.chave), QString::fromUtf8(k.rotulo), QString::fromUtf8(k.descricao)));
    l->addWidget(cartao);
  }
  l->addStretch(1);
  return s;
}

}  // namespace configuracoes
