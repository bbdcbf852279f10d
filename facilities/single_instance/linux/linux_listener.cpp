/*
 * Receives hand-overs from later copies on a GLib main context. One source accepts peers of the
 * same user; each gets a Connection that reads a fixed-size header and then as many bytes as the
 * header announces. A whole frame is decoded, passed to the handler and answered with one byte,
 * after which the connection closes. The State's vector owns the connections while the GLib
 * sources hold raw pointers to them, so dropping a connection has to end its sources too. The
 * handler may destroy the Listener, so code that runs after it must not touch the State.
 */
#include <sys/socket.h>
#include <glib-unix.h>

#include <algorithm>
#include <array>
#include <vector>

#include "shell/file_descriptor.hpp"
#include "shell/unicode.hpp"
#include "shell_gtk/glib.hpp"
#include "single_instance/linux/listener.hpp"

namespace single_instance::linux_transport {
namespace {

// Tokens are passed to the display server; anything but printable UTF-8 is
// not a token that any launcher produced.
bool usable_token(std::string_view token) {
    // A token that the repair would change is rejected, not passed on in its repaired form.
    if (shell::make_valid_utf8(token) != token) return false;
    return std::none_of(token.begin(), token.end(), [](char c) {
        // Where char is signed, a byte such as 0xC3 would be negative and count as below 0x20, so
        // the cast is what lets non-ASCII text through.
        const auto byte = static_cast<unsigned char>(c);
        return byte < 0x20 || byte == 0x7F;
    });
}

}  // namespace

// Sources and connections keep the address of this object, so it is built on the heap and stays
// there until the Listener ends.
struct Listener::State {
    struct Connection {
        State* owner = nullptr;
        shell::FileDescriptor fd;
        shell::glib::AttachedSource readable;
        shell::glib::AttachedSource timeout;
        std::string buffer;
        // Empty while the header is still being read; once set, it decides how many bytes are
        // wanted and which timeout applies.
        std::optional<FrameHeader> header;
    };

    explicit State(BoundSocket bound) : socket(std::move(bound)) {}

    BoundSocket socket;
    GMainContext* context = nullptr;
    ReceiveHandler handler;
    ListenerOptions options;
    shell::glib::AttachedSource accepting;
    std::vector<std::unique_ptr<Connection>> connections;
    bool* alive_flag = nullptr;  // set while accept_all runs

    // Takes the connection out of the vector. A caller that ignores the result destroys it at
    // once, and its pointer is dead from then on. The connection must still be in the vector, as
    // the search result is not tested.
    std::unique_ptr<Connection> take(Connection* connection) {
        auto found = std::ranges::find_if(connections, [&](auto& c) { return c.get() == connection; });
        auto owned = std::move(*found);
        connections.erase(found);
        return owned;
    }

    void accept_all();
    void serve(int fd);
    void arm_timeout(Connection* connection, std::chrono::milliseconds timeout) const;
    // Returns false once the connection is gone.
    bool read_from(Connection* connection);
    void finish(std::unique_ptr<Connection> connection) const;
};

namespace {

using Connection = Listener::State::Connection;

gboolean on_acceptable(gint, GIOCondition, gpointer data) {
    static_cast<Listener::State*>(data)->accept_all();
    return G_SOURCE_CONTINUE;
}

gboolean on_readable(gint, GIOCondition, gpointer data) {
    auto* connection = static_cast<Connection*>(data);
    // On false the connection has already been freed, and perhaps the listener with it, so neither
    // may be used after this call.
    return connection->owner->read_from(connection) ? G_SOURCE_CONTINUE : G_SOURCE_REMOVE;
}

gboolean on_timeout(gpointer data) {
    auto* connection = static_cast<Connection*>(data);
    // Dropping the connection destroys this source too; GLib keeps it alive
    // until this callback returns.
    connection->owner->take(connection);
    return G_SOURCE_REMOVE;
}

}  // namespace

void Listener::State::accept_all() {
    // A frame read at once calls the handler, which may end the listener.
    bool alive = true;
    // The flag lives on the stack, so the loop can still read it after the State is gone; the
    // Listener's destructor clears it through this pointer.
    alive_flag = &alive;
    while (alive) {
        const int accepted = ::accept4(socket.fd(), nullptr, nullptr, SOCK_CLOEXEC | SOCK_NONBLOCK);
        if (accepted < 0) {
            // A peer that gave up while queued costs only its own turn. Other errors, among them
            // EAGAIN for an empty queue, end the loop until the source fires again.
            if (errno == EINTR || errno == ECONNABORTED) continue;
            break;
        }
        serve(accepted);
    }
    // If the listener has ended, alive_flag itself no longer exists and must not be written.
    if (alive) alive_flag = nullptr;
}

void Listener::State::serve(int accepted) {
    shell::FileDescriptor peer(accepted);
    ucred credentials{};
    socklen_t size = sizeof(credentials);
    // The kernel records these credentials when the peer connects, so they do not depend on
    // anything the peer sends. Returning here closes the connection unanswered.
    if (::getsockopt(peer.get(), SOL_SOCKET, SO_PEERCRED, &credentials, &size) != 0 ||
        size != sizeof(credentials) || credentials.uid != ::getuid()) {
        return;
    }

    auto owned = std::make_unique<Connection>();
    Connection* connection = owned.get();
    connection->owner = this;
    connection->fd = std::move(peer);
    // This has to come before the first read, because read_from removes a finished or failed
    // connection by finding it in the vector.
    connections.push_back(std::move(owned));
    // A later copy has usually written its whole frame before it is accepted.
    if (!read_from(connection)) return;

    connection->readable.reset(
        g_unix_fd_source_new(connection->fd.get(), GIOCondition(G_IO_IN | G_IO_HUP | G_IO_ERR)));
    g_source_set_callback(connection->readable.get(), G_SOURCE_FUNC(on_readable), connection, nullptr);
    g_source_attach(connection->readable.get(), context);
    // The first read ran without a timer. If it already brought the header, the connection starts
    // on read_timeout; if not, read_from switches to that once the header is complete.
    arm_timeout(connection, connection->header ? options.read_timeout : options.header_timeout);
    // The oldest connection makes room: with a limit of 8, the ninth pushes out the first. The new
    // one is at the back.
    if (connections.size() > options.max_connections) connections.erase(connections.begin());
}

void Listener::State::arm_timeout(Connection* connection, std::chrono::milliseconds timeout) const {
    connection->timeout.reset(g_timeout_source_new(static_cast<guint>(timeout.count())));
    g_source_set_callback(connection->timeout.get(), on_timeout, connection, nullptr);
    g_source_attach(connection->timeout.get(), context);
}

bool Listener::State::read_from(Connection* connection) {
    std::array<char, 64 * 1024> chunk{};
    while (true) {
        // A read never asks for more than is missing, so the buffer reaches this size exactly and
        // a test for equality is enough. With a token of 10 bytes and a payload of 200, it grows
        // from frame_header_size to frame_header_size + 210.
        const std::size_t wanted =
            connection->header
                ? frame_header_size + connection->header->token_size + connection->header->payload_size
                : frame_header_size;
        if (connection->buffer.size() == wanted) {
            if (connection->header) {
                finish(take(connection));
                return false;
            }
            auto header = parse_frame_header(connection->buffer, options.limits);
            if (!header) {
                take(connection);
                return false;
            }
            connection->header = *header;
            // The header came in time; the rest gets the frame's own time.
            if (connection->timeout) arm_timeout(connection, options.read_timeout);
            // A frame with neither token nor payload is complete by now, so the size is tested
            // again before any read.
            continue;
        }
        const ssize_t count =
            ::read(connection->fd.get(), chunk.data(), std::min(chunk.size(), wanted - connection->buffer.size()));
        if (count > 0) {
            connection->buffer.append(chunk.data(), static_cast<std::size_t>(count));
            continue;
        }
        if (count < 0 && errno == EINTR) continue;
        // What has arrived so far is used up; the buffer keeps it until the source fires again.
        if (count < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) return true;
        // End of stream before a whole frame, or a read error.
        take(connection);
        return false;
    }
}

void Listener::State::finish(std::unique_ptr<Connection> connection) const {
    // The connection has left the vector. A handler that runs a nested main loop must not let
    // these sources fire, since take would no longer find it.
    connection->readable.reset();
    connection->timeout.reset();
    const std::string_view frame = connection->buffer;
    const FrameHeader& header = *connection->header;
    const auto token = frame.substr(frame_header_size, header.token_size);
    const auto payload = frame.substr(frame_header_size + header.token_size);
    if (auto handover = decode_handover(header.kind, payload)) {
        // A bad token is replaced by an empty one, and the arguments are still delivered.
        Received received{std::move(*handover), usable_token(token) ? std::string(token) : std::string()};
        // The handler may end the listener: call a copy, and use only
        // `connection` after it.
        auto call = handler;
        call(std::move(received));
    }
    // The sender waits for this byte; a full socket buffer cannot happen as
    // nothing else is ever written to it.
    ::send(connection->fd.get(), &acknowledgement, 1, MSG_NOSIGNAL | MSG_DONTWAIT);
}

std::unique_ptr<Listener> Listener::serve(BoundSocket socket, GMainContext* context,
                                          ReceiveHandler handler, ListenerOptions options) {
    auto state = std::make_unique<State>(std::move(socket));
    state->context = context;
    state->handler = std::move(handler);
    state->options = options;
    state->accepting.reset(g_unix_fd_source_new(state->socket.fd(), G_IO_IN));
    g_source_set_callback(state->accepting.get(), G_SOURCE_FUNC(on_acceptable), state.get(), nullptr);
    g_source_attach(state->accepting.get(), context);
    return std::unique_ptr<Listener>(new Listener(std::move(state)));
}

shell::Result<std::unique_ptr<Listener>> Listener::open(std::filesystem::path socket_path,
                                                        GMainContext* context,
                                                        ReceiveHandler handler,
                                                        ListenerOptions options) {
    // Binding removes any file at this path, so the caller should hold the instance lock, as claim
    // does.
    auto socket = BoundSocket::bind(std::move(socket_path));
    if (!socket) return std::unexpected(socket.error());
    return serve(std::move(*socket), context, std::move(handler), options);
}

Listener::Listener(std::unique_ptr<State> state) : state_(std::move(state)) {}

Listener::~Listener() {
    // A set pointer means the handler is ending the listener from within accept_all; clearing the
    // flag stops that loop before it reads the State again.
    if (state_->alive_flag != nullptr) *state_->alive_flag = false;
    state_->connections.clear();
    state_->accepting.reset();
    state_->socket.close();
}

std::size_t Listener::open_connections() const noexcept { return state_->connections.size(); }

}  // namespace single_instance::linux_transport
