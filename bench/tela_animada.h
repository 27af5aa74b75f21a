#pragma once
// Screen-share benchmarks run on their own Xvfb screen of a fixed size, and a child process (the
// same program with "--animar") keeps that whole screen moving so the share encodes real motion
// whose CPU is not the measured process's.
#include <QByteArray>
#include <QString>

#include <gst/gst.h>
#include <unistd.h>

#include <cstdio>
#include <vector>

namespace bench {

// Runs the program of `argv` (main's, null-terminated) again with its arguments under xvfb-run
// with a screen of this size; returns only on failure.
inline int reexecutarSobXvfb(char** argv, int largura, int altura) {
  const QByteArray tela = QStringLiteral("-screen 0 %1x%2x24 -nolisten tcp").arg(largura).arg(altura).toUtf8();
  std::vector<char*> args{const_cast<char*>("xvfb-run"), const_cast<char*>("-a"), const_cast<char*>("-s"),
                          const_cast<char*>(tela.constData())};
  for (char** a = argv; *a; ++a) args.push_back(*a);
  args.push_back(nullptr);
  execvp("xvfb-run", args.data());
  std::perror("xvfb-run");
  return 1;
}

// The child's work: a moving ball over the whole screen until it is killed.
inline int manterTelaEmMovimento(int argc, char** argv, int largura, int altura, int quadros) {
  gst_init(&argc, &argv);
  const QString desc = QStringLiteral("videotestsrc is-live=true pattern=ball ! video/x-raw,width=%1,height=%2,"
                                      "framerate=%3/1 ! videoconvert ! ximagesink sync=false")
                           .arg(largura)
                           .arg(altura)
                           .arg(quadros);
  GstElement* p = gst_parse_launch(desc.toUtf8().constData(), nullptr);
  if (!p) return 1;
  gst_element_set_state(p, GST_STATE_PLAYING);
  GstBus* bus = gst_element_get_bus(p);
  gst_message_unref(gst_bus_timed_pop_filtered(bus, GST_CLOCK_TIME_NONE, GstMessageType(GST_MESSAGE_ERROR | GST_MESSAGE_EOS)));
  return 0;
}

}  // namespace bench
