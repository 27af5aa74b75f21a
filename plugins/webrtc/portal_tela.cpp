/*
 * Runs the desktop portal's screen cast dialogue over D-Bus and turns its outcome into a GStreamer
 * source. iniciar() is a coroutine that sends one request after another through _pedir(), which
 * pairs each call with the Response signal delivered to _resposta() by way of the shared promise
 * _pendente. Once a PipeWire descriptor is held, the session enters a registry under a number, and
 * fonteDoPortal() finds it there from the text idDaFonte() produced. The user stopping the cast,
 * the portal leaving the bus, the track ending and destruction all lead to fechar(). Session state
 * has no lock and belongs to the UI thread.
 */
#include "plugins/webrtc/portal_tela.h"

#include <QDBusArgument>
#include <QDBusMessage>
#include <QDBusObjectPath>
#include <QDBusPendingCall>
#include <QDBusServiceWatcher>
#include <QDBusUnixFileDescriptor>
#include <QGuiApplication>
#include <QHash>
#include <QPointer>
#include <QRandomGenerator>
#include <QRegularExpression>

#include <fcntl.h>
#include <unistd.h>

#include <qcoro/qcorodbuspendingcall.h>

#include "plugins/webrtc/erro_webrtc.h"
#include "plugins/webrtc/fonte_pipewire.h"
#include "plugins/webrtc/media_stream.h"

namespace webrtc::detalhe {

namespace {

const QString kServico = QStringLiteral("org.freedesktop.portal.Desktop");
const QString kCaminho = QStringLiteral("/org/freedesktop/portal/desktop");
const QString kScreenCast = QStringLiteral("org.freedesktop.portal.ScreenCast");
const QString kPedido = QStringLiteral("org.freedesktop.portal.Request");
const QString kSessao = QStringLiteral("org.freedesktop.portal.Session");

// Bits to be combined and masked, not plain values: kMonitor | kJanela is 3.
constexpr uint kMonitor = 1;
constexpr uint kJanela = 2;
constexpr uint kCursorEmbutido = 2;

// Open sessions by number, for fonteDoPortal (UI thread).
QHash<quint64, SessaoPortal*>& registro() {
  // The map holds plain pointers and owns nothing; fechar(), which the destructor also runs, takes
  // the entry out before the session's memory goes.
  static QHash<quint64, SessaoPortal*> r;
  return r;
}

// Sorts a failed call's D-Bus error name into the three outcomes callers tell apart: nothing there
// to answer, access refused, and anything else, unknown names included.
QString nomeDoErroDbus(const QString& nome) {
  static const QStringList ausentes{
      QStringLiteral("org.freedesktop.DBus.Error.ServiceUnknown"), QStringLiteral("org.freedesktop.DBus.Error.NameHasNoOwner"),
      QStringLiteral("org.freedesktop.DBus.Error.UnknownMethod"), QStringLiteral("org.freedesktop.DBus.Error.UnknownObject"),
      QStringLiteral("org.freedesktop.DBus.Error.UnknownInterface")};
  if (ausentes.contains(nome)) return erros::naoEncontrado;
  if (nome == QLatin1String("org.freedesktop.DBus.Error.AccessDenied") ||
      nome == QLatin1String("org.freedesktop.portal.Error.NotAllowed"))
    return erros::naoPermitido;
  return erros::ilegivel;
}

QString caminhoDe(const QVariant& v) {
  if (v.metaType() == QMetaType::fromType<QDBusObjectPath>()) return v.value<QDBusObjectPath>().path();
  // The portal has been seen to send the session handle as a string.
  return v.toString();
}

// Applied to handles received from the portal before they are used as object paths. "/a/b" passes;
// an empty string, "/" alone, "/a/" and "/a//b" do not, so a missing handle ends up here as a
// failure too.
bool caminhoValido(const QString& c) {
  static const QRegularExpression re(QStringLiteral("^(/[A-Za-z0-9_]+)+$"));
  return re.match(c).hasMatch();
}

// "streams" a(ua{sv}): the first stream's node and size.
bool lerFluxo(const QVariant& v, FluxoPortal* f) {
  if (v.metaType() != QMetaType::fromType<QDBusArgument>()) return false;
  const QDBusArgument a = v.value<QDBusArgument>();
  // The extraction below assumes this exact layout, so any other signature is turned down before
  // reading starts.
  if (a.currentSignature() != QLatin1String("a(ua{sv})")) return false;
  bool achou = false;
  a.beginArray();
  while (!a.atEnd()) {
    uint no = 0;
    QVariantMap props;
    a.beginStructure();
    a >> no >> props;
    a.endStructure();
    // Later entries are still read in full, which moves the cursor towards the end of the array;
    // only the first is kept.
    if (achou) continue;
    achou = true;
    f->no = no;
    const QVariant tam = props.value(QStringLiteral("size"));
    if (tam.metaType() == QMetaType::fromType<QDBusArgument>()) {
      const QDBusArgument t = tam.value<QDBusArgument>();
      if (t.currentSignature() == QLatin1String("(ii)")) {
        int w = 0, h = 0;
        t.beginStructure();
        t >> w >> h;
        t.endStructure();
        // An implausible size is ignored without rejecting the stream: 1920x1080 is stored, while
        // 0x1080 or 20000x1080 leaves tamanho empty.
        if (w > 0 && h > 0 && w <= 16384 && h <= 16384) f->tamanho = QSize(w, h);
      }
    }
  }
  a.endArray();
  // False for an empty array, which iniciar() reports as no stream given.
  return achou;
}

}  // namespace

bool capturaPeloPortal() {
  // Only the two exact values decide; unset or any other text falls through to the platform name.
  const QByteArray forcado = qgetenv("ONDREL_CAPTURA_TELA");
  if (forcado == "portal") return true;
  if (forcado == "x11") return false;
  return QGuiApplication::platformName().startsWith(QLatin1String("wayland"));
}

SessaoPortal::SessaoPortal(QDBusConnection barramento, QObject* pai) : QObject(pai), _barramento(std::move(barramento)) {
  // Being a child of the session, the watcher needs no cleanup of its own.
  auto* vigia = new QDBusServiceWatcher(kServico, _barramento, QDBusServiceWatcher::WatchForUnregistration, this);
  connect(vigia, &QDBusServiceWatcher::serviceUnregistered, this, &SessaoPortal::_portalSumiu);
}

SessaoPortal::~SessaoPortal() { fechar(); }

// With _numero 3 this is "pipewire:3". It turns empty again once fechar() resets _fd.
QString SessaoPortal::idDaFonte() const { return _fd >= 0 ? QStringLiteral("pipewire:%1").arg(_numero) : QString(); }

QString SessaoPortal::_novoToken() {
  // The counter keeps tokens distinct within the process and the random part sets them apart from
  // other runs. The token becomes the last element of an object path, so it may hold only letters,
  // digits and underscores.
  static quint32 n = 0;
  return QStringLiteral("ondrel_%1_%2").arg(++n).arg(QRandomGenerator::global()->generate());
}

void SessaoPortal::_escutar(const QString& pedido) {
  _pedido = pedido;
  // A settled promise keeps its first outcome, so every request needs a new one.
  _pendente = Promessa<Resposta>();
  _barramento.connect(kServico, pedido, kPedido, QStringLiteral("Response"), this, SLOT(_resposta(uint, QVariantMap)));
}

void SessaoPortal::_calar() {
  // Makes repeated calls harmless. The emptied _pedido is also what lets _resposta() ignore a
  // signal that was already queued.
  if (_pedido.isEmpty()) return;
  _barramento.disconnect(kServico, _pedido, kPedido, QStringLiteral("Response"), this, SLOT(_resposta(uint, QVariantMap)));
  _pedido.clear();
}

void SessaoPortal::_resposta(uint codigo, const QVariantMap& resultados) {
  if (_pedido.isEmpty()) return;
  _calar();
  _pendente.resolver(Resposta{codigo, resultados});
}

// Makes one portal call and waits twice: for the method's reply, which only names the Request,
// then for the Response with the real result. The parameters are taken by value because the
// coroutine frame must keep them across suspensions. The session may be destroyed during either
// wait, so `eu` is tested before any member is touched.
QCoro::Task<QVariantMap> SessaoPortal::_pedir(QString metodo, QVariantList argumentos, QString token) {
  QPointer<SessaoPortal> eu(this);
  // The Request's path is known before the call: listening there first catches a Response sent
  // before the method's reply.
  QString remetente = _barramento.baseService().mid(1);
  // The portal builds the path from the caller's unique name: ":1.42" loses its colon, then
  // becomes "1_42".
  remetente.replace(QLatin1Char('.'), QLatin1Char('_'));
  _escutar(QStringLiteral("/org/freedesktop/portal/desktop/request/%1/%2").arg(remetente, token));
  // This copy shares its state with _pendente and lives in the coroutine frame, so waiting on it
  // stays valid even if the session is deleted.
  Promessa<Resposta> resposta = _pendente;
  QDBusMessage m = QDBusMessage::createMethodCall(kServico, kCaminho, kScreenCast, metodo);
  m.setArguments(argumentos);
  QDBusPendingCall chamada = _barramento.asyncCall(m);
  const QDBusMessage r = co_await chamada;
  if (!eu || _fechada) throw ErroWebrtc(erros::abortado, QStringLiteral("screen cast closed"));
  if (r.type() != QDBusMessage::ReplyMessage) {
    _calar();
    throw ErroWebrtc(nomeDoErroDbus(r.errorName()),
                     QStringLiteral("the desktop portal's %1 failed: %2").arg(metodo, r.errorMessage()));
  }
  const QString pedido = caminhoDe(r.arguments().value(0));
  if (!caminhoValido(pedido)) {
    _calar();
    throw ErroWebrtc(erros::ilegivel, QStringLiteral("the desktop portal's %1 gave no request").arg(metodo));
  }
  // An early Response has already emptied _pedido, so the paths differ in that case as well;
  // feita() prevents listening again for an answer that has already come.
  if (pedido != _pedido && !resposta.feita()) {
    // An older portal that ignores handle_token.
    _calar();
    _escutar(pedido);
    resposta = _pendente;
  }
  // Waits without a time limit, since the user may take long over the dialog. A rejection from
  // fechar() or _portalSumiu() is rethrown here.
  const Resposta resp = co_await resposta;
  if (!eu || _fechada) throw ErroWebrtc(erros::abortado, QStringLiteral("screen cast closed"));
  // Code 0 is success, 1 a cancellation by the user, and anything else a failure.
  if (resp.codigo == 1) throw ErroWebrtc(erros::naoPermitido, QStringLiteral("the user cancelled the screen cast"));
  if (resp.codigo != 0)
    throw ErroWebrtc(erros::ilegivel, QStringLiteral("the desktop portal's %1 failed (%2)").arg(metodo).arg(resp.codigo));
  QVariantMap resultados = resp.resultados;
  co_return resultados;
}

QCoro::Task<FluxoPortal> SessaoPortal::iniciar() {
  QPointer<SessaoPortal> eu(this);
  if (!_barramento.isConnected())
    throw ErroWebrtc(erros::naoEncontrado, QStringLiteral("no D-Bus session bus for the desktop portal"));
  // A session object runs the flow once: after a handle is stored, even if a later step failed, a
  // new attempt needs a new SessaoPortal.
  if (!_sessao.isEmpty() || _fechada) throw ErroWebrtc(erros::estadoInvalido, QStringLiteral("screen cast already started"));

  QDBusMessage get = QDBusMessage::createMethodCall(kServico, kCaminho, QStringLiteral("org.freedesktop.DBus.Properties"),
                                                    QStringLiteral("GetAll"));
  get << kScreenCast;
  // No dialog is involved in reading properties, so ten seconds is enough to give up on a portal
  // that does not answer.
  QDBusPendingCall chamadaProps = _barramento.asyncCall(get, 10000);
  const QDBusMessage rp = co_await chamadaProps;
  if (!eu || _fechada) throw ErroWebrtc(erros::abortado, QStringLiteral("screen cast closed"));
  if (rp.type() != QDBusMessage::ReplyMessage)
    throw ErroWebrtc(erros::naoEncontrado, QStringLiteral("no screen cast portal: %1").arg(rp.errorMessage()));
  const QVariantMap props = qdbus_cast<QVariantMap>(rp.arguments().value(0));
  // Source types other than these two are masked off: 7 becomes 3, while 4 becomes 0 and fails
  // below.
  const uint tipos = props.value(QStringLiteral("AvailableSourceTypes")).toUInt() & (kMonitor | kJanela);
  if (!tipos) throw ErroWebrtc(erros::naoEncontrado, QStringLiteral("the screen cast portal offers no screens or windows"));
  // A missing property reads as 0; cursor_mode is then left out of the request and the portal
  // applies its default.
  const uint cursores = props.value(QStringLiteral("AvailableCursorModes")).toUInt();

  const QString tokenSessao = _novoToken();
  // The token is read back from this map for _pedir(), so the path listened on and the one
  // requested cannot drift apart.
  const QVariantMap opcoesSessao{{QStringLiteral("handle_token"), _novoToken()},
                                 {QStringLiteral("session_handle_token"), tokenSessao}};
  auto criar = _pedir(QStringLiteral("CreateSession"), {opcoesSessao},
                      opcoesSessao.value(QStringLiteral("handle_token")).toString());
  const QVariantMap criada = co_await criar;
  if (!eu || _fechada) throw ErroWebrtc(erros::abortado, QStringLiteral("screen cast closed"));
  const QString sessao = caminhoDe(criada.value(QStringLiteral("session_handle")));
  if (!caminhoValido(sessao)) throw ErroWebrtc(erros::ilegivel, QStringLiteral("the screen cast portal gave no session"));
  // From here on fechar() also closes the portal's session, whichever later step fails.
  _sessao = sessao;
  _barramento.connect(kServico, _sessao, kSessao, QStringLiteral("Closed"), this, SLOT(_fechadaPeloPortal(QVariantMap)));

  QVariantMap opcoesFontes{{QStringLiteral("handle_token"), _novoToken()},
                           {QStringLiteral("types"), tipos},
                           {QStringLiteral("multiple"), false}};
  // The pointer drawn into the frames: the receiving side has nothing to draw it with.
  if (cursores & kCursorEmbutido) opcoesFontes.insert(QStringLiteral("cursor_mode"), kCursorEmbutido);
  auto selecionar = _pedir(QStringLiteral("SelectSources"), {QVariant::fromValue(QDBusObjectPath(_sessao)), opcoesFontes},
                           opcoesFontes.value(QStringLiteral("handle_token")).toString());
  co_await selecionar;
  if (!eu || _fechada) throw ErroWebrtc(erros::abortado, QStringLiteral("screen cast closed"));

  const QVariantMap opcoesInicio{{QStringLiteral("handle_token"), _novoToken()}};
  auto comecar = _pedir(QStringLiteral("Start"), {QVariant::fromValue(QDBusObjectPath(_sessao)), QString(), opcoesInicio},
                        opcoesInicio.value(QStringLiteral("handle_token")).toString());
  const QVariantMap iniciada = co_await comecar;
  if (!eu || _fechada) throw ErroWebrtc(erros::abortado, QStringLiteral("screen cast closed"));
  FluxoPortal fluxo;
  if (!lerFluxo(iniciada.value(QStringLiteral("streams")), &fluxo))
    throw ErroWebrtc(erros::ilegivel, QStringLiteral("the screen cast portal gave no stream"));

  // This method replies directly with the descriptor and creates no Request, so it does not go
  // through _pedir().
  QDBusMessage abrir = QDBusMessage::createMethodCall(kServico, kCaminho, kScreenCast, QStringLiteral("OpenPipeWireRemote"));
  abrir << QVariant::fromValue(QDBusObjectPath(_sessao)) << QVariantMap();
  QDBusPendingCall chamadaFd = _barramento.asyncCall(abrir);
  const QDBusMessage rf = co_await chamadaFd;
  if (!eu || _fechada) throw ErroWebrtc(erros::abortado, QStringLiteral("screen cast closed"));
  if (rf.type() != QDBusMessage::ReplyMessage)
    throw ErroWebrtc(erros::ilegivel, QStringLiteral("the screen cast portal gave no PipeWire connection: %1").arg(rf.errorMessage()));
  const QDBusUnixFileDescriptor fd = rf.arguments().value(0).value<QDBusUnixFileDescriptor>();
  if (!fd.isValid()) throw ErroWebrtc(erros::ilegivel, QStringLiteral("the screen cast portal gave no PipeWire connection"));
  // The QDBusUnixFileDescriptor closes its descriptor when it is destroyed, so the session keeps a
  // duplicate. The duplicate is numbered 3 or higher, clear of the standard streams, and is not
  // inherited by programs started with exec.
  _fd = fcntl(fd.fileDescriptor(), F_DUPFD_CLOEXEC, 3);
  if (_fd < 0) throw ErroWebrtc(erros::ilegivel, QStringLiteral("the PipeWire connection could not be kept"));
  static quint64 numeros = 0;
  // Numbers start at 1, leaving 0 to mean never registered, which fechar() relies on. Registration
  // comes after the last wait, so a lookup cannot find a half-started session.
  _numero = ++numeros;
  registro().insert(_numero, this);
  _fluxo = fluxo;
  co_return fluxo;
}

void SessaoPortal::acompanhar(MediaStreamTrack* trilha) {
  setParent(trilha);
  // Passing `this` as context drops the connection when the session is destroyed.
  connect(trilha, &MediaStreamTrack::mudou, this, [this, trilha] {
    if (trilha->readyState() == QLatin1String("ended")) fechar();
  });
}

void SessaoPortal::lembrarFonte(GstElement* fonte) {
  // Allocated on its own because GLib records the address of a GWeakRef, which must not move when
  // the list grows. Being weak, it does not keep the source alive.
  auto* ref = new GWeakRef;
  g_weak_ref_init(ref, fonte);
  _fontes << ref;
}

void SessaoPortal::_falharFontes(const char* motivo) {
  for (GWeakRef* ref : _fontes) {
    // Yields a strong reference, or null if the source is already gone, hence the unref below.
    if (auto* e = static_cast<GstElement*>(g_weak_ref_get(ref))) {
      if (GST_OBJECT_PARENT(e)) postarErroDeLeitura(e, motivo);
      gst_object_unref(e);
    }
  }
}

void SessaoPortal::fechar() {
  if (_fechada) return;
  // Set before anything else so that a nested call returns at once and coroutines resuming later
  // see the session as closed.
  _fechada = true;
  if (!_pedido.isEmpty()) {
    // Closing a Request that is still open withdraws the dialog. send() does not wait for a reply,
    // which suits a call made from the destructor.
    _barramento.send(QDBusMessage::createMethodCall(kServico, _pedido, kPedido, QStringLiteral("Close")));
    _calar();
  }
  // Wakes a coroutine waiting in _pedir(); if the promise was settled before, this changes
  // nothing.
  _pendente.rejeitar(ErroWebrtc(erros::abortado, QStringLiteral("screen cast closed")));
  if (!_sessao.isEmpty()) {
    _barramento.disconnect(kServico, _sessao, kSessao, QStringLiteral("Closed"), this, SLOT(_fechadaPeloPortal(QVariantMap)));
    _barramento.send(QDBusMessage::createMethodCall(kServico, _sessao, kSessao, QStringLiteral("Close")));
  }
  if (_numero) registro().remove(_numero);
  if (_fd >= 0) close(_fd);
  _fd = -1;
  for (GWeakRef* ref : std::exchange(_fontes, {})) {
    // Has to precede the delete, because GLib may still hold this address for a living source.
    g_weak_ref_clear(ref);
    delete ref;
  }
}

void SessaoPortal::_fechadaPeloPortal(const QVariantMap&) {
  if (_fechada) return;
  // Comes first because fechar() throws away the weak references needed to reach the sources.
  _falharFontes("the screen cast was stopped");
  // Needs the path, so it runs before _sessao is cleared.
  _barramento.disconnect(kServico, _sessao, kSessao, QStringLiteral("Closed"), this, SLOT(_fechadaPeloPortal(QVariantMap)));
  _sessao.clear();  // nothing left to close
  fechar();
  Q_EMIT encerrada();
}

void SessaoPortal::_portalSumiu() {
  if (_fechada) return;
  // Rejected ahead of fechar(), whose own rejection then has no effect: the waiter gets
  // erros::ilegivel and not erros::abortado. With no session created yet, only the wait fails and
  // encerrada() is not emitted.
  _pendente.rejeitar(ErroWebrtc(erros::ilegivel, QStringLiteral("the desktop portal went away")));
  _calar();
  if (!_sessao.isEmpty()) _fechadaPeloPortal({});
}

GstElement* fonteDoPortal(const QString& id) {
  bool ok = false;
  // Takes what follows the first colon: "pipewire:3" gives 3, while "pipewire:" or "pipewire:x"
  // fails to parse and yields null.
  const quint64 n = id.section(QLatin1Char(':'), 1).toULongLong(&ok);
  SessaoPortal* s = ok ? registro().value(n) : nullptr;
  if (!s || !s->aberta()) return nullptr;
  // Each source gets its own duplicate, so the session closing _fd does not close the descriptor a
  // source is using.
  const int fd = fcntl(s->fd(), F_DUPFD_CLOEXEC, 3);
  if (fd < 0) return nullptr;
  GstElement* fonte = novaFontePipewire(fd, s->no());
  // Remembered so that _falharFontes() can report the end of the cast to it.
  if (fonte) s->lembrarFonte(fonte);
  return fonte;
}

}  // namespace webrtc::detalhe
