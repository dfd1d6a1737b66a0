/*
 * Lends a call the buffers of its request's DecoderState, allocated on first use and owned by that
 * state for later calls, or the caller's own.
 */
#include "decoder_state.h"

#include <new>
#include <utility>

struct DecoderStateAccess {
    static std::unique_ptr<DecoderBuffers>& held(DecoderState& state) { return state.buffers_; }
};

// Defaulted here, where DecoderBuffers is a complete type, which unique_ptr needs to delete it.
DecoderState::DecoderState() noexcept = default;
DecoderState::~DecoderState() = default;
DecoderState::DecoderState(DecoderState&&) noexcept = default;
DecoderState& DecoderState::operator=(DecoderState&&) noexcept = default;

DecoderBuffers& buffersFor(const AudioRequest& request, DecoderBuffers& own) {
    if (request.decoder == nullptr) {
        return own;
    }
    std::unique_ptr<DecoderBuffers>& held = DecoderStateAccess::held(*request.decoder);
    if (!held) {
        held.reset(new (std::nothrow) DecoderBuffers);
    }
    return held ? *held : own;  // without the memory, as a call of its own
}
