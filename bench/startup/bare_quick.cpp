// SPDX-License-Identifier: GPL-3.0-or-later
// The anchor of the start-up bench: the barest Qt Quick window this build can show (one
// rectangle and one line of text), started the way the program starts its own window.
#include <QGuiApplication>
#include <QQmlEngine>
#include <QQuickView>

int main(int argc, char** argv)
{
    QGuiApplication app(argc, argv);
    QQuickView view;
    view.setResizeMode(QQuickView::SizeRootObjectToView);
    view.setTitle(QStringLiteral("bare Qt Quick"));
    view.setSource(QUrl(QStringLiteral("qrc:/bare.qml")));
    view.resize(1200, 800);
    view.show();
    return app.exec();
}
