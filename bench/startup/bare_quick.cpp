// SPDX-License-Identifier: GPL-3.0-or-later
// The anchor of the start-up bench: the barest Qt Quick window this build can show (one
// rectangle and one line of text), started the way the program starts its own window.
#include <QGuiApplication>
#include <QQmlEngine>
#include <QQuickView>

#include <cstdio>

int main(int argc, char** argv)
{
    QGuiApplication app(argc, argv);
    QQuickView view;
    view.setResizeMode(QQuickView::SizeRootObjectToView);
    view.setTitle(QStringLiteral("bare Qt Quick"));
    view.setSource(QUrl(QStringLiteral("qrc:/bare.qml")));
    // For the bench's table: the backend Qt settled on with the first window (empty: OpenGL).
    const QString backend = QQuickWindow::sceneGraphBackend();
    std::fprintf(stderr, "bare Qt Quick: scene graph: %s\n",
        backend.isEmpty() ? "OpenGL (Qt's default)" : qPrintable(backend));
    view.resize(1200, 800);
    view.show();
    return app.exec();
}
