/*
 * Shows one participant on the stage by turning the room's state into a plan and matching child
 * widgets to it. `atualizar` does the full pass: it reads the room, computes `_plano`, creates
 * pieces when first needed, then ends with `atualizarFala` and `dispor`. Speech, hover and focus
 * changes take shorter paths that touch only the glow, the background or the veil button. Pieces
 * the plan drops are hidden and kept for reuse; only the avatar is ever deleted and remade.
 */
#include "app/room/tile_participante.h"

#include <QJsonDocument>
#include <QPainter>

#include "app/room/ganchos_palco.h"
#include "app/room/movimento_do_sistema.h"
#include "app/room/pecas_tile.h"
#include "app/room/video_de.h"
#include "app/ui/avatar.h"
#include "app/ui/curvas.h"
#include "app/ui/foco.h"
#include "app/ui/paleta.h"

namespace room {

namespace {
const QString kSelf = QStringLiteral("self");

webrtc::MediaStream* streamDe(const InfoTile& t, const Imagem& i) {
  return i.camera ? t.streamDaCamera.data() : t.streamDaTela.data();
}
}  // namespace

TileParticipante::TileParticipante(SalaVista* sala, QString id, bool faixa, AbrirPerfil abrirPerfil, QWidget* pai)
    : Clicavel(pai), _sala(sala), _id(std::move(id)), _faixa(faixa), _abrirPerfil(std::move(abrirPerfil)) {
  // `_hover` feeds two things: the veil button's visibility and the background colour chosen in
  // `pintar`, hence both calls.
  definirAoHover([this](bool h) {
    _hover = h;
    atualizarVeu();
    update();
  });
  // Keyboard focus can change while the pointer stays still, so the veil is checked on state
  // changes too.
  connect(this, &Clicavel::estadoMudou, this, [this] { atualizarVeu(); });
  definirAoClicarDireito([this](QPointF global, QPointF) { aoClicarDireito(global); });
  // These three exist before the first `atualizar`, because it and `dispor` use them without a
  // null check. The other pieces start null and are made on demand.
  _cantos = new CantosArredondados(this);
  _etiqueta = new EtiquetaDoTile(this);
  _pilula = new PilulaConexao(this);
  _pilula->hide();
  // Speech is the only room change the tile subscribes to; the rest arrives when someone calls
  // `atualizar`.
  if (_sala) connect(&_sala->versaoDeFala(), &ObservavelBase::mudou, this, &TileParticipante::atualizarFala);
  atualizar();
}

// Before the first speech change there is no animation, so the glow is simply the flag as 0 or 1.
double TileParticipante::brilho() const { return _fala ? _fala->v() : (_falando ? 1 : 0); }

// The watch card covers the tile and forwards its right clicks here, so both places obey the same
// conditions. The own tile has no volume menu.
void TileParticipante::aoClicarDireito(QPointF global) {
  if (_id == kSelf || !_sala || _vazio) return;
  palco::abrirMenuVolume(_sala, _id, global);
}

void TileParticipante::atualizar() {
  if (!_sala) return;
  _vazio = !_sala->idsNaSala().contains(_id);
  // An early return here leaves `_info` and `_plano` from the last pass. That is why the other
  // methods test `_vazio` before using them.
  if (_vazio) {
    for (QWidget* w : findChildren<QWidget*>(QString(), Qt::FindDirectChildrenOnly)) w->hide();
    // Without this, a tap on the empty tile would still open the old profile or select the old
    // subject.
    definirOnTap({});
    return;
  }
  _info = _sala->tile(_id);
  const bool trocado = _sala->pipTrocados().contains(_id);
  _plano = planoDoTile(_info, _faixa, _sala->telaSoQuemAssiste(), trocado);
  setAccessibleName(_info.nome);
  // The name tag's muted icon, for a screen reader.
  const auto icone = iconeDaEtiqueta(_info);
  setAccessibleDescription(icone ? icone->tooltip : QString());

  // Tap: the profile in the grid (when the account is known), the theater subject in the strip.
  const auto conta = _sala->contaDoTile(_id);
  if (!_faixa && conta && _abrirPerfil) {
    const QString c = *conta;
    definirOnTap([this, c] {
      if (_abrirPerfil) _abrirPerfil(c);
    });
  } else if (_faixa && _info.sharing) {
    definirOnTap([this] {
      if (_sala) _sala->selecionarNoTeatro(_id);
    });
  } else {
    definirOnTap({});
  }

  // Main picture.
  if (_plano.principal) {
    const Imagem& i = *_plano.principal;
    // Created without a stream, since `definir` supplies the real inputs right after. Later passes
    // reuse the same view and so its renderer.
    if (!_video) _video = new VideoDe(nullptr, false, false, std::nullopt, this);
    _video->definir(streamDe(_info, i), i.espelhar, i.preencher, i.camera ? std::optional<QColor>(T::card()) : std::nullopt);
    _video->show();
  } else if (_video) {
    _video->hide();
  }

  // Watch card.
  if (_plano.conteudo == ConteudoTile::assistir) {
    if (!_assistir) {
      _assistir = new CartaoAssistir(this);
      _assistir->definirAoClicarDireito([this](QPointF global, QPointF) { aoClicarDireito(global); });
    }
    _assistir->definirTooltip(QStringLiteral("Ver tela de ") + _info.nome);
    _assistir->setAccessibleName(QStringLiteral("Assistir"));
    const QString id = _id;
    const bool faixa = _faixa;
    // The card lies over the whole tile, so it needs its own tap action. In the strip it changes
    // the theater's subject; in the grid it enters the theater.
    _assistir->definirOnTap([this, id, faixa] {
      if (!_sala) return;
      if (faixa)
        _sala->selecionarNoTeatro(id);
      else
        _sala->enterTheater(id);
    });
    _assistir->show();
  } else if (_assistir) {
    _assistir->hide();
  }

  // Live badge.
  const bool aoVivo = _plano.conteudo == ConteudoTile::assistir || _plano.conteudo == ConteudoTile::aoVivo;
  if (aoVivo && !_selo) _selo = new SeloAoVivo(this);
  if (_selo) _selo->setVisible(aoVivo);

  // Corner picture.
  if (_plano.quadrinho) {
    if (!_quadrinho) _quadrinho = new Quadrinho(this);
    const Imagem& i = *_plano.quadrinho;
    _quadrinho->definir(streamDe(_info, i), i.espelhar, i.preencher, _plano.conteudo == ConteudoTile::assistir ? 10 : 6);
    _quadrinho->show();
  } else if (_quadrinho) {
    _quadrinho->hide();
  }

  // Full-screen veil button of a camera in the grid.
  if (_plano.botaoTelaCheia) {
    if (!_veu) {
      _veu = new BotaoVeu(QStringLiteral("telaCheia"), QStringLiteral("Tela cheia"), this);
      _veu->definirOnTap([this] {
        if (_sala) palco::abrirTileEmTelaCheia(_sala, _id);
      });
      // Tabbing from the tile to the button moves the focus to the button, whose own state must
      // then keep it visible.
      connect(_veu, &Clicavel::estadoMudou, this, [this] { atualizarVeu(); });
    }
  }
  atualizarVeu();

  // Avatar, remade only when its profile or size changes.
  if (_plano.conteudo == ConteudoTile::avatar) {
    QJsonObject perfil;
    if (_info.perfil) {
      perfil = *_info.perfil;
    } else {
      perfil.insert(QStringLiteral("id"), conta.value_or(_id));
      // Only the own tile falls back to the own nickname; a nameless peer is "Anônimo".
      perfil.insert(QStringLiteral("apelido"), _sala->nomeDoTile(_id));
    }
    const double tam = tamanhoDoAvatar(width(), _faixa);
    // The compact JSON serves as a comparison key: `QJsonObject` keeps its keys sorted, so equal
    // profiles give equal text, and a change in any field remakes the avatar.
    const QString chave = QString::fromUtf8(QJsonDocument(perfil).toJson(QJsonDocument::Compact));
    if (!_avatar || chave != _chaveAvatar || tam != _tamanhoAvatar) {
      delete _avatar;
      _avatar = new AvatarFalando(_sala->falando(_id), new Avatar(perfil, tam), this);
      _chaveAvatar = chave;
      _tamanhoAvatar = tam;
    }
    _avatar->show();
  } else if (_avatar) {
    _avatar->hide();
  }

  // The 16 is the 8 px margin `dispor` leaves on the left, doubled: a 300 px tile gives the label
  // at most 284 px. The floor of 0 covers tiles narrower than 16 px.
  _etiqueta->definir(_info.nome, iconeDaEtiqueta(_info), std::max(0, width() - 16));
  _etiqueta->show();
  if (const auto texto = textoDaConexao(_info.enlace)) {
    _pilula->definir(*texto, _info.enlace == QStringLiteral("lost"));
    _pilula->show();
  } else {
    _pilula->hide();
  }
  const QColor borda = comAlfa(QColor(255, 255, 255), 0.04);
  _cantos->definir(14, T::noite(), borda);
  // A visible video paints its own corners, so the overlay is needed only without one.
  // `isVisibleTo` ignores whether the tile itself is on screen yet, which `isVisible` would not.
  _cantos->setVisible(!(_video && _video->isVisibleTo(this)));
  if (_video) _video->definirMoldura(14, T::noite(), borda);
  atualizarFala();
  // Layout comes last because it reads the sizes of the label and pill set above.
  dispor();
}

// The veil button is there only while the pointer is over the tile or the keyboard is on the tile
// or the button: an invisible button would still be repainted with every camera frame.
void TileParticipante::atualizarVeu() {
  if (!_veu) return;
  const bool v = _plano.botaoTelaCheia && !_vazio && (_hover || estado().foco || _veu->estado().foco || _veu->hasFocus());
  _veu->definirVisivel(true);
  _veu->setVisible(v);
}

void TileParticipante::atualizarFala() {
  if (!_sala || _vazio) return;
  const bool f = _sala->falando(_id);
  // The avatar is told before the early return, so it gets the current state even when `_falando`
  // already matches.
  if (_avatar) _avatar->definirFalando(f);
  if (f == _falando) return;
  _falando = f;
  // The glow is painted by the parent around the tile, so the animation is given the parent and
  // not this widget.
  if (!_fala && parentWidget()) _fala = new Animacao(parentWidget(), 110, &curvas::easeOut);
  if (_fala) {
    // The durations differ by direction: the glow comes on quickly and fades more slowly.
    _fala->definirDuracao(f ? 110 : 380);
    _fala->irPara(f ? 1 : 0, semAnimacoes());
  } else if (parentWidget()) {
    parentWidget()->update();
  }
}

void TileParticipante::resizeEvent(QResizeEvent*) {
  // Avatar size depends on the tile's width. Only when the computed size differs is the full pass
  // needed, and it already ends in `dispor`; other resizes just refit the label and move the
  // pieces.
  if (_avatar && _plano.conteudo == ConteudoTile::avatar && tamanhoDoAvatar(width(), _faixa) != _tamanhoAvatar) {
    atualizar();
    return;
  }
  if (!_vazio) _etiqueta->definir(_info.nome, iconeDaEtiqueta(_info), std::max(0, width() - 16));
  dispor();
}

void TileParticipante::dispor() {
  const int W = width(), H = height();
  // Stacking, bottom up: picture or avatar, watch card, corners and border, the small pieces.
  if (_video) {
    _video->setGeometry(rect());
    _video->lower();
  }
  if (_avatar) {
    const QSize s = _avatar->size();
    _avatar->setGeometry((W - s.width()) / 2, (H - s.height()) / 2, s.width(), s.height());
  }
  if (_assistir) {
    _assistir->setGeometry(rect());
    _assistir->raise();
  }
  _cantos->setGeometry(rect());
  _cantos->raise();
  if (_quadrinho && _plano.quadrinho) {
    const bool cartao = _plano.conteudo == ConteudoTile::assistir;
    // Over a watch card, a 1000 px tile gives a 240 × 135 corner picture, and a 200 px tile is
    // held at 84 px wide instead of 48. Without the card the width is 34% with no limits, so 200
    // px gives 68.
    const double w = cartao ? std::clamp(0.24 * W, 84.0, 340.0) : 0.34 * W;
    const double h = w * 9 / 16, m = cartao ? 8 : 4.8;
    _quadrinho->setGeometry(QRectF(W - m - w, H - m - h, w, h).toRect());
    _quadrinho->raise();
  }
  if (_selo) {
    _selo->move(8, 8);
    _selo->raise();
  }
  if (_veu) {
    _veu->move(W - 8 - 32, 8);
    _veu->raise();
  }
  _etiqueta->move(8, H - 8 - _etiqueta->height());
  _etiqueta->raise();
  _pilula->move((W - _pilula->width()) / 2, 9);
  _pilula->raise();
}

void TileParticipante::pintar(QPainter& p, const EstadoClique&) {
  if (_vazio) return;
  p.setPen(Qt::NoPen);
  p.setBrush(_hover ? T::elevado() : T::card());
  // The radius is the one `atualizar` gives to the corners and the video frame; change them
  // together.
  p.drawRoundedRect(QRectF(rect()), 14, 14);
}

}  // namespace room
