// The chat screen over a channel of 10 000 mixed messages (text, replies, pictures, reactions)
// held by a real chat state from a site of its own, next to a QListView with a plain text
// delegate over the same rows in the same run:
// - opening: building the view and its first paint (p50 of 20), over rows already held (the
//   chat state's, and the list's model built once beforehand);
// - scrolling the whole history back from the newest end, 40 px a frame (a 60-Hz frame at
//   2400 px/s), rows built as they come: each frame is the scroll, the posted events and
//   deferred deletes it caused (an event loop turn) and the viewport's paint, p99;
// - resident memory added by the 10 000 messages: the chat state's rows and the open view
//   after the scroll, and the same for the list and its model.
#include <QApplication>
#include <QBuffer>
#include <QElapsedTimer>
#include <QFile>
#include <QImage>
#include <QListView>
#include <QPainter>
#include <QScrollBar>
#include <QStandardItemModel>
#include <QStyledItemDelegate>
#include <QTemporaryDir>
#include <QTimer>
#include <algorithm>
#include <cstdio>
#include <vector>

#include "app/foundation/anexos.h"
#include "app/foundation/armazem_local.h"
#include "app/foundation/config_site.h"
#include "app/foundation/dados.h"
#include "app/foundation/imagem_anexo.h"
#include "app/foundation/sessao_backend.h"
#include "app/screens/social/chat_view.h"
#include "app/screens/social/lista_mensagens.h"
#include "app/state/chat_estado.h"
#include "app/ui/paleta.h"
#include "app/ui/texto.h"
#include "site/banco/conexao.h"
#include "supabase/cliente.h"

#include "bench/banco_bench.h"
#include "bench/laco.h"
#include "bench/site_bench.h"
#include "bench/sessao_bench.h"

namespace {

using bench::usuario;
using bench::valor;

// ONDREL_CHAT_TELA_N changes the count (profiling runs).
const int kMensagens = qEnvironmentVariableIntValue("ONDREL_CHAT_TELA_N") > 0 ? qEnvironmentVariableIntValue("ONDREL_CHAT_TELA_N") : 10000;
constexpr int kPasso = 40;

double quantil(std::vector<double> v, double q) {
  std::sort(v.begin(), v.end());
  return v[std::min(v.size() - 1, size_t(q * double(v.size())))];
}

// The same rows as text: author and message, two lines.
class DelegadoTexto : public QStyledItemDelegate {
 public:
  using QStyledItemDelegate::QStyledItemDelegate;
  QSize sizeHint(const QStyleOptionViewItem&, const QModelIndex&) const override { return {700, 48}; }
  void paint(QPainter* p, const QStyleOptionViewItem& op, const QModelIndex& i) const override {
    p->save();
    const QRect r = op.rect.adjusted(16, 4, -16, -4);
    p->setPen(T::tinta());
    p->setFont(fontePx(14.7, 600));
    p->drawText(r, Qt::AlignTop | Qt::AlignLeft, i.data(Qt::UserRole).toString());
    p->setFont(fontePx(14.9));
    p->drawText(r, Qt::AlignBottom | Qt::AlignLeft, i.data().toString());
    p->restore();
  }
};

std::vector<double> rolarTudo(QAbstractScrollArea* a, bool paraCima) {
  QImage alvo(a->viewport()->size(), QImage::Format_ARGB32_Premultiplied);
  QScrollBar* b = a->verticalScrollBar();
  b->setValue(paraCima ? b->maximum() : 0);
  std::vector<double> t;
  for (;;) {
    QElapsedTimer e;
    e.start();
    const int v = paraCima ? b->value() - kPasso : b->value() + kPasso;
    if (paraCima ? b->value() <= b->minimum() : b->value() >= b->maximum()) break;
    b->setValue(v);
    // What the frame's event loop turn runs: posted events (layouts), deletes of rows that left.
    QCoreApplication::sendPostedEvents();
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    a->viewport()->render(&alvo);
    t.push_back(e.nsecsElapsed() / 1e6);
  }
  return t;
}

}  // namespace

int main(int argc, char** argv) {
  qputenv("QT_QPA_PLATFORM", "offscreen");
  QApplication app(argc, argv);
  std::setvbuf(stdout, nullptr, _IOLBF, 0);
  QTemporaryDir dir(QDir::tempPath() + QStringLiteral("/ondrel-bench-XXXXXX"));
  QProcess site;
  const QList<QByteArray> partes = bench::iniciarSite(
      site, dir, {QStringLiteral("--listen"), QStringLiteral("127.0.0.1:0"), QStringLiteral("--custo-bcrypt"), QStringLiteral("4")});
  if (partes.isEmpty()) return 1;
  const QString origem = QString::fromUtf8(partes[2]);
  const QByteArray anon = partes[3];
  banco::Conexao su(bench::conexaoDoSuperusuario(dir.path()));

  const QString ana = usuario(su, QStringLiteral("ana@bench.ondrel"));
  const QString bia = usuario(su, QStringLiteral("bia@bench.ondrel"));
  const QString caio = usuario(su, QStringLiteral("caio@bench.ondrel"));
  const QString comunidade =
      valor(su, "insert into public.comunidades (slug, nome, dono) values ('bench', 'Bench', $1) returning id", {ana.toUtf8()});
  valor(su, "insert into public.membros (comunidade_id, perfil_id, cargo) values ($1, $2, 'membro'), ($1, $3, 'membro') returning 1",
        {comunidade.toUtf8(), bia.toUtf8(), caio.toUtf8()});
  const QString canal = valor(su, "insert into public.canais (comunidade_id, tipo, nome, criado_por) values ($1, 'texto', 'geral', $2) returning id",
                              {comunidade.toUtf8(), ana.toUtf8()});

  bench::apontarParaOSite(origem, anon);
  bench::executar(iniciarSupabase());
  bench::executar(sb().auth().entrarComSenha(QStringLiteral("bia@bench.ondrel"), QStringLiteral("senha-bench")));

  // One picture shared by the image rows (one download, then the thumbnail cache).
  QImage img(800, 500, QImage::Format_RGB32);
  img.fill(QColor(40, 120, 200));
  QByteArray png;
  QBuffer buf(&png);
  buf.open(QIODevice::WriteOnly);
  img.save(&buf, "PNG");
  const AnexoImagem anexo = *imagem_anexo::anexoDeBytes(QStringLiteral("f.png"), png).anexo;
  const AnexoPreparado prep = bench::executar(imagem_anexo::prepararAnexo(anexo));
  const std::optional<anexos::CaminhosAnexo> caminhos = bench::executar(anexos::subirAnexo(canal, prep));
  if (!caminhos) return std::fprintf(stderr, "upload failed\n"), 1;

  // The rows, without their triggers: every 7th a reply, every 13th a picture, every 5th with
  // two or three reactions; three authors, 20 s apart, so groups form.
  su.script("set session_replication_role = replica");
  valor(su,
        "insert into public.mensagens (id, canal_id, autor, conteudo, criado_em, anexo_miniatura, anexo_completo, anexo_largura, anexo_altura)"
        " select ('00000000-0000-4000-8000-' || lpad(g::text, 12, '0'))::uuid, $1, (array[$2, $3, $4]::uuid[])[1 + (g / 3) % 3],"
        " case when g % 13 = 0 then '' else 'mensagem ' || g || ' sobre o jogo de ontem, com um pouco mais de texto para ocupar a linha' end,"
        " timestamptz '2026-01-01 00:00:00+00' + g * interval '20 seconds',"
        " case when g % 13 = 0 then $5 end, case when g % 13 = 0 then $6 end, case when g % 13 = 0 then 800 end, case when g % 13 = 0 then 500 end"
        " from generate_series(1, $7::int) g returning 1",
        {canal.toUtf8(), ana.toUtf8(), bia.toUtf8(), caio.toUtf8(), caminhos->miniatura.toUtf8(), caminhos->completo.toUtf8(),
         QByteArray::number(kMensagens)});
  valor(su,
        "update public.mensagens set responde_a = ('00000000-0000-4000-8000-' || lpad((n - 1)::text, 12, '0'))::uuid"
        " from (select id, substr(id::text, 25)::int as n from public.mensagens where canal_id = $1) s"
        " where mensagens.id = s.id and s.n % 7 = 0 returning 1",
        {canal.toUtf8()});
  valor(su,
        "insert into public.reacoes (mensagem_id, perfil_id, emoji)"
        " select m.id, p.perfil, p.emoji from public.mensagens m,"
        " (values ($2::uuid, '👍'), ($3::uuid, '👍'), ($4::uuid, '🔥')) p(perfil, emoji)"
        " where m.canal_id = $1 and substr(m.id::text, 25)::int % 5 = 0 returning 1",
        {canal.toUtf8(), ana.toUtf8(), bia.toUtf8(), caio.toUtf8()});
  su.script("set session_replication_role = origin");
  su.executar("analyze public.mensagens");
  std::fprintf(stderr, "site ready, %d messages\n", kMensagens);

  // Warm the toolkit once (fonts, styles) so neither side pays for it.
  {
    QListView aquece;
    aquece.resize(100, 100);
    aquece.show();
    QImage a(100, 100, QImage::Format_ARGB32_Premultiplied);
    aquece.render(&a);
  }
  bench::rodarPor(200);
  const double rss0 = bench::rssMb();

  // The chat state with the whole history.
  const QJsonObject linhaCanal{{QStringLiteral("id"), canal}, {QStringLiteral("tipo"), QStringLiteral("texto")},
                               {QStringLiteral("nome"), QStringLiteral("geral")}, {QStringLiteral("comunidade_id"), comunidade}};
  ChatEstado::janelaVisivel() = [] { return false; };
  ChatEstado estado(linhaCanal, ContextoChat{bia, QStringLiteral("membro"), {}, {}});
  bench::aguardar([&] { return !estado.carregando(); }, 60000);
  while (!estado.fim()) bench::executar(estado.carregarMais());
  bench::executar(dados::garantirPerfis(QStringList{ana, bia, caio}));
  std::fprintf(stderr, "chat state holds the history\n");
  if (estado.mensagens().size() != kMensagens) return std::fprintf(stderr, "loaded %lld\n", qlonglong(estado.mensagens().size())), 1;
  bench::rodarPor(200);
  const double rssEstado = bench::rssMb();

  QWidget janela;
  janela.resize(720, 800);
  janela.show();
  QImage quadro(720, 800, QImage::Format_ARGB32_Premultiplied);

  std::vector<double> abrir;
  for (int i = 0; i < 21; ++i) {
    QElapsedTimer e;
    e.start();
    auto* v = new ChatView(&estado, [](QString) {}, false, nullptr, &janela);
    v->setGeometry(0, 0, 720, 800);
    v->show();
    QCoreApplication::sendPostedEvents();
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    v->render(&quadro);
    const double ms = e.nsecsElapsed() / 1e6;
    if (i > 0) abrir.push_back(ms);  // the first run also fetched the thumbnail
    if (i == 0) bench::rodarPor(500);
    delete v;
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
  }
  std::fprintf(stderr, "opened 21 times\n");
  auto* view = new ChatView(&estado, [](QString) {}, false, nullptr, &janela);
  view->setGeometry(0, 0, 720, 800);
  view->show();
  QCoreApplication::processEvents();
  // From the newest end back to the first message, every row built as it comes (cold).
  const std::vector<double> rolar = rolarTudo(view->lista(), true);
  bench::rodarPor(200);
  const double rssTela = bench::rssMb();

  std::fprintf(stderr, "scrolled\n");
  // The reference: the same rows as text in a QListView.
  const double rssAntesLista = bench::rssMb();
  std::vector<double> abrirLista;
  // Held before the open, as the chat state's rows are.
  auto modelo = std::make_unique<QStandardItemModel>();
  for (const MensagemChat& m : estado.mensagens()) {
    auto* item = new QStandardItem(m.conteudo);
    item->setData(dados::nomeDe(dados::perfilCache(m.autor)), Qt::UserRole);
    modelo->appendRow(item);
  }
  std::unique_ptr<QListView> lista;
  for (int i = 0; i < 21; ++i) {
    lista.reset();
    QElapsedTimer e;
    e.start();
    lista = std::make_unique<QListView>(&janela);
    lista->setModel(modelo.get());
    lista->setItemDelegate(new DelegadoTexto(lista.get()));
    lista->setUniformItemSizes(true);
    lista->setVerticalScrollMode(QAbstractItemView::ScrollPerPixel);
    lista->setGeometry(0, 0, 720, 800);
    lista->show();
    lista->scrollToBottom();
    QCoreApplication::sendPostedEvents();
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    lista->render(&quadro);
    if (i > 0) abrirLista.push_back(e.nsecsElapsed() / 1e6);
  }
  const std::vector<double> rolarLista = rolarTudo(lista.get(), true);
  bench::rodarPor(200);
  const double rssLista = bench::rssMb();

  const double rolarP99 = quantil(rolar, 0.99), rolarListaP99 = quantil(rolarLista, 0.99);
  std::printf("# 10 000 messages (text, every 7th a reply, every 13th a picture, every 5th with reactions), 720x800, offscreen\n");
  std::printf("figure chat_tela_abrir_ms_p50 %.3f\n", quantil(abrir, 0.5));
  std::printf("figure qlistview_texto_abrir_ms_p50 %.3f\n", quantil(abrirLista, 0.5));
  std::printf("# whole history, %d px a frame: %zu frames (chat), %zu frames (list)\n", kPasso, rolar.size(), rolarLista.size());
  std::printf("figure chat_tela_rolar_frame_ms_p99 %.3f\n", rolarP99);
  std::printf("figure qlistview_texto_rolar_frame_ms_p99 %.3f\n", rolarListaP99);
  std::printf("figure chat_tela_rolar_ratio_vs_qlistview %.2f\n", rolarP99 / rolarListaP99);
  std::printf("figure chat_tela_rolar_frame_ms_p50 %.3f\n", quantil(rolar, 0.5));
  std::printf("# resident memory added: the chat state's rows, then the open view after the scroll\n");
  std::printf("figure chat_tela_rss_mb %.1f\n", rssTela - rss0);
  std::printf("figure chat_estado_rss_mb %.1f\n", rssEstado - rss0);
  std::printf("figure chat_tela_vista_rss_mb %.1f\n", rssTela - rssEstado);
  std::printf("figure qlistview_texto_rss_mb %.1f\n", rssLista - rssAntesLista);
  std::printf("figure chat_tela_linhas_construidas %lld\n", qlonglong(view->lista()->linhasConstruidas().size()));
  delete view;
  return 0;
}
