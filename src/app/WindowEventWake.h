#pragma once

namespace kst
{

/** Delivers window-system events that sit unread in the X connection's own queue.

    The framework reads the X connection only when its socket becomes readable. Any call that
    waits for the server (a round trip, the wait for a finished shared-memory paint) also reads
    whatever has arrived and keeps it queued in the connection, where no readable socket
    announces it: a key press, the close button or a drag then waits until some later event
    happens to make the socket readable at the right moment. In a busy window (repaints while
    results land) that wait reached half a second and more.

    deliverQueuedWindowEvents() runs the framework's handler of the connection's socket when
    events are queued already, as the message loop would for a readable socket: it delivers
    them in order and answers clipboard requests itself. Call on the message thread, from a
    timer. Does nothing without an X display or when nothing is queued. */
void deliverQueuedWindowEvents();

} // namespace kst
