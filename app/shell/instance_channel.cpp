/*
 * Lets a second launch of the editor pass its file arguments to one already running, over a local
 * socket whose name is built per user and, when VELMORA_HOME is set, per home. hand_over is the
 * sending side. It returns false when nothing answers, so the caller can go on as the first
 * instance. listen is the receiving side: it gathers each connection's bytes until the sender
 * disconnects, then passes the files that exist to its callback.
 */
#include "app/shell/instance_channel.h"

#include <QCryptographicHash>
#include <QFileInfo>
#include <QLocalServer>
#include <QLocalSocket>

#include <unistd.h>

namespace velmora {

tinstance_channel::tinstance_channel(QObject* parent) : QObject(parent)
{
}

QString tinstance_channel::channel_name()
{
    // The user id keeps the editors of different users apart. When VELMORA_HOME is set, the first
    // 12 hex digits of its SHA-1 separate editors run with different homes.
    QString name = QString("velmora-%1").arg(::getuid());
    const QByteArray home = qgetenv("VELMORA_HOME");
    if (!home.isEmpty())
        name += "-" + QCryptographicHash::hash(home, QCryptographicHash::Sha1).toHex().left(12);
    return name;
}

bool tinstance_channel::hand_over(const QStringList& files)
{
    QLocalSocket socket;
    socket.connectToServer(channel_name());
    // If no connection is made within 500 ms, no instance is listening, and the caller opens the
    // files itself.
    if (!socket.waitForConnected(500))
        return false;
    socket.write(files.join('\n').toUtf8());
    socket.flush();
    socket.disconnectFromServer();
    // Waits up to 2 s for the disconnect, so the written bytes reach the receiver before the
    // socket is destroyed.
    if (socket.state() != QLocalSocket::UnconnectedState)
        socket.waitForDisconnected(2000);
    return true;
}

bool tinstance_channel::listen(std::function<void(const QStringList&)> receive)
{
    server_ = new QLocalServer(this);
    server_->setSocketOptions(QLocalServer::UserAccessOption);
    // A channel left behind by an editor that was killed would refuse us.
    QLocalServer::removeServer(channel_name());
    if (!server_->listen(channel_name()))
        return false;
    connect(server_, &QLocalServer::newConnection, this, [this, receive] {
        while (QLocalSocket* socket = server_->nextPendingConnection()) {
            // Each connection gets its own heap buffer, because the data may arrive in several
            // readyRead chunks. The disconnected handler deletes it.
            auto* received = new QByteArray;
            connect(socket, &QLocalSocket::readyRead, socket, [socket, received] { *received += socket->readAll(); });
            connect(socket, &QLocalSocket::disconnected, socket, [socket, received, receive] {
                *received += socket->readAll();
                // Only files that exist are opened, whatever was sent.
                receive(existing_files(QString::fromUtf8(*received).split('\n', Qt::SkipEmptyParts)));
                delete received;
                socket->deleteLater();
            });
        }
    });
    return true;
}

QStringList existing_files(const QStringList& arguments)
{
    QStringList files;
    for (const QString& argument : arguments) {
        const QFileInfo info(argument);
        // Only regular files pass, so folders and missing paths are dropped. Each path that passes
        // is made absolute.
        if (info.isFile())
            files << info.absoluteFilePath();
    }
    return files;
}

} // namespace velmora
