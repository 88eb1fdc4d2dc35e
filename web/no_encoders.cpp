// The engine only reads sounds, but libsndfile can write them too, and its
// writers link the encoders of Vorbis, FLAC and Opus. On the web every byte
// of the engine is downloaded before the first frame, and those encoders are
// a large part of it (Vorbis's is mostly its tables of settings, 0.5 MB).
// The entry points libsndfile's writers call are answered here as encoders
// that cannot be made, so that the linker leaves the real ones out: a sound
// opened for writing fails as it would with a format the library lacks.

#include <FLAC/stream_encoder.h>
#include <opus/opus_multistream.h>
#include <vorbis/codec.h>
#include <vorbis/vorbisenc.h>

extern "C" {

int vorbis_encode_init_vbr(vorbis_info* /*vi*/, long /*channels*/, long /*rate*/,
                           float /*base_quality*/) {
    return OV_EIMPL;
}

// libsndfile names a failed start by these, indexed by its status.
const char* const FLAC__StreamEncoderInitStatusString[] = {
    "FLAC__STREAM_ENCODER_INIT_STATUS_OK",
    "FLAC__STREAM_ENCODER_INIT_STATUS_ENCODER_ERROR",
    "FLAC__STREAM_ENCODER_INIT_STATUS_UNSUPPORTED_CONTAINER",
    "FLAC__STREAM_ENCODER_INIT_STATUS_INVALID_CALLBACKS",
    "FLAC__STREAM_ENCODER_INIT_STATUS_INVALID_NUMBER_OF_CHANNELS",
    "FLAC__STREAM_ENCODER_INIT_STATUS_INVALID_BITS_PER_SAMPLE",
    "FLAC__STREAM_ENCODER_INIT_STATUS_INVALID_SAMPLE_RATE",
    "FLAC__STREAM_ENCODER_INIT_STATUS_INVALID_BLOCK_SIZE",
    "FLAC__STREAM_ENCODER_INIT_STATUS_INVALID_MAX_LPC_ORDER",
    "FLAC__STREAM_ENCODER_INIT_STATUS_INVALID_QLP_COEFF_PRECISION",
    "FLAC__STREAM_ENCODER_INIT_STATUS_BLOCK_SIZE_TOO_SMALL_FOR_LPC_ORDER",
    "FLAC__STREAM_ENCODER_INIT_STATUS_NOT_STREAMABLE",
    "FLAC__STREAM_ENCODER_INIT_STATUS_INVALID_METADATA",
    "FLAC__STREAM_ENCODER_INIT_STATUS_ALREADY_INITIALIZED",
};

// No encoder is made, so libsndfile never calls the others with one.
FLAC__StreamEncoder* FLAC__stream_encoder_new(void) {
    return nullptr;
}
void FLAC__stream_encoder_delete(FLAC__StreamEncoder* /*encoder*/) {}
FLAC__bool FLAC__stream_encoder_finish(FLAC__StreamEncoder* /*encoder*/) {
    return false;
}
FLAC__StreamEncoderInitStatus FLAC__stream_encoder_init_stream(
    FLAC__StreamEncoder* /*encoder*/, FLAC__StreamEncoderWriteCallback /*write_callback*/,
    FLAC__StreamEncoderSeekCallback /*seek_callback*/,
    FLAC__StreamEncoderTellCallback /*tell_callback*/,
    FLAC__StreamEncoderMetadataCallback /*metadata_callback*/, void* /*client_data*/) {
    return FLAC__STREAM_ENCODER_INIT_STATUS_ENCODER_ERROR;
}
FLAC__bool FLAC__stream_encoder_process_interleaved(FLAC__StreamEncoder* /*encoder*/,
                                                    const FLAC__int32 /*buffer*/[],
                                                    uint32_t /*samples*/) {
    return false;
}
FLAC__bool FLAC__stream_encoder_set_bits_per_sample(FLAC__StreamEncoder* /*encoder*/,
                                                    uint32_t /*value*/) {
    return false;
}
FLAC__bool FLAC__stream_encoder_set_channels(FLAC__StreamEncoder* /*encoder*/, uint32_t /*value*/) {
    return false;
}
FLAC__bool FLAC__stream_encoder_set_compression_level(FLAC__StreamEncoder* /*encoder*/,
                                                      uint32_t /*value*/) {
    return false;
}
FLAC__bool FLAC__stream_encoder_set_sample_rate(FLAC__StreamEncoder* /*encoder*/,
                                                uint32_t /*value*/) {
    return false;
}
FLAC__bool FLAC__stream_encoder_set_metadata(FLAC__StreamEncoder* /*encoder*/,
                                             FLAC__StreamMetadata** /*metadata*/,
                                             uint32_t /*num_blocks*/) {
    return false;
}

OpusMSEncoder* opus_multistream_encoder_create(opus_int32 /*Fs*/, int /*channels*/, int /*streams*/,
                                               int /*coupled_streams*/,
                                               const unsigned char* /*mapping*/,
                                               int /*application*/, int* error) {
    if (error != nullptr) {
        *error = OPUS_UNIMPLEMENTED;
    }
    return nullptr;
}
OpusMSEncoder* opus_multistream_surround_encoder_create(opus_int32 /*Fs*/, int /*channels*/,
                                                        int /*mapping_family*/, int* /*streams*/,
                                                        int* /*coupled_streams*/,
                                                        unsigned char* /*mapping*/,
                                                        int /*application*/, int* error) {
    if (error != nullptr) {
        *error = OPUS_UNIMPLEMENTED;
    }
    return nullptr;
}
int opus_multistream_encode_float(OpusMSEncoder* /*st*/, const float* /*pcm*/, int /*frame_size*/,
                                  unsigned char* /*data*/, opus_int32 /*max_data_bytes*/) {
    return OPUS_UNIMPLEMENTED;
}
int opus_multistream_encoder_ctl(OpusMSEncoder* /*st*/, int /*request*/, ...) {
    return OPUS_UNIMPLEMENTED;
}
void opus_multistream_encoder_destroy(OpusMSEncoder* /*st*/) {}

}  // extern "C"
