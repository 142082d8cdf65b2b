#pragma once
// The fixed constants of the model-file format: the digest salt, the three fixed keystream
// words of the container, and the names behind every fixed JSON key and option string, each
// with its finished 32-digit digest (DigestKey of the name). This is the only place that spells
// a key: loaders and tools/voicegen use these constants. A test recomputes every digest.
//
// Adding keys: append X(Identifier, "name", "digest") lines to the section of the area (or add
// a section and list it in QO_MODEL_KEYS_ALL). The digest is the lowercase MD5 hex of the name
// followed directly by kDigestSalt.
#include <cstdint>

namespace modelkeys
{
/** Appended to every key name before digesting; 24 printable ASCII characters. */
inline constexpr char kDigestSalt[] = "qo.beta:model-keys/2026!";
static_assert (sizeof (kDigestSalt) == 25, "the digest salt is 24 characters");

/** The y, z and w words of the container keystream (x is the file's seed word). */
inline constexpr uint32_t kKeystreamY = 0x2545F491u;
inline constexpr uint32_t kKeystreamZ = 0x9E3779B9u;
inline constexpr uint32_t kKeystreamW = 0x6A09E667u;

/** One fixed key or option string: the plain name and its DigestKey. */
struct FixedKey
{
    const char* name;
    const char* digest;
};

// ---- Network configuration readers: items, sections, configuration settings and options -----
// conditioningMode matches the second featureKind option (OptFeatureKindBands).
#define QO_MODEL_KEYS_NETWORK_CONFIG(X) \
    X(NetVoiceMap, "voices", "d995ae54fffb571ef28692acbb83134f") \
    X(NetPhonemeMap, "phonemes", "181ee9a6856374892df19efad747a0b7") \
    X(NetRecurrentSection, "recurrent", "282cc770b247a268e8857fc1c5976437") \
    X(NetRecurrentSettings, "recurrent.settings", "03a9e3d10c18ee5e822d1711e1c9f3bd") \
    X(NetSecondNetwork, "network.second", "b56bffc4b0a478c7c2d3fb79393e408a") \
    X(NetMainNetwork, "network.main", "608f00eec595ca564f8af4536dea582c") \
    X(NetConfig, "config", "b762bd72b5ee7b951c1c08628d3ec962") \
    X(NetPitchRangeLow, "config.pitch_range_low", "9b534f4a85cf51390e257607ac0f4bd2") \
    X(NetPitchRangeHigh, "config.pitch_range_high", "d281c611bd796b6e953a0bf26ef29531") \
    X(NetMinPhonemeDuration, "config.min_phoneme_duration", "28bbaa2fe78eef485e5627599133725c") \
    X(NetMaxPhonemeDuration, "config.max_phoneme_duration", "093ab93bdf38cb20743bf47223441ed2") \
    X(NetHopSize, "config.hop_size", "bf71cddc0e20d58d5e7fc341b9b69382") \
    X(NetSampleRate, "config.sample_rate", "76273677ab38818ca128d3f368dc9d4e") \
    X(NetFeatureKindSize, "config.feature_kind_size", "4dc7aa70a252f61a6ee01719c542e042") \
    X(NetFeatureKind, "config.feature_kind", "f1d2baa6041a13b85ee1c8eaf483c2f0") \
    X(NetConditioningMode, "config.conditioning_mode", "fea0cb589fce9bc8bb7147685e283cea") \
    X(NetCoefficientList, "config.coefficient_list", "9f6630c288a8490d68925c513d379af6") \
    X(NetCoefficientScale, "config.coefficient_scale", "2a0521f4cecc876abf5b22e265ca6778") \
    X(NetControlColumn, "config.control_column", "885d2292b9b09396effa258cd538427a") \
    X(NetPhaseColumns, "config.phase_columns", "7890dc234a375e85d83ca7539f0015e1") \
    X(NetFirstPitchColumnMode, "config.first_pitch_column_mode", "658cd55476dc63fe64d52c3a0ec7156f") \
    X(NetSecondPitchColumnMode, "config.second_pitch_column_mode", "c3ab0417f7325e79c146b793f98b5cfc") \
    X(NetPitchContextCountFirst, "config.pitch_context_count_first", "16351538d40cadc17f073f3e8a8b44af") \
    X(NetPitchContextCountSecond, "config.pitch_context_count_second", "bec79c02dc286b1b0eca240136d1b408") \
    X(NetTableDivisions, "config.table_divisions", "ddc2fce3b748a3010887f6c4442db572") \
    X(NetPrecedingContext, "config.preceding_context", "ad752ba0429ee184d8345f5fd7d8f5fe") \
    X(NetFollowingContext, "config.following_context", "03bbd89ec87ac1d57713645f7f29c069") \
    X(NetTrailingFeatureCount, "config.trailing_feature_count", "a5a13e36f81b9e1aa26e64e8c42b8be6") \
    X(NetClassFlagColumns, "config.class_flag_columns", "144c8abf54b5fde4b7870ec77ccdecb9") \
    X(NetFullContextEntries, "config.full_context_entries", "e1266ef4508daf41b6dcb5b0127c2699") \
    X(NetExtraFlag, "config.extra_flag", "f7eee33b65b4a73e3d524e034c29d457") \
    X(NetExtraCodeWidth, "config.extra_code_width", "4744de4b4b494b4f48c182a154f7ba8b") \
    X(NetAltSynthSettingA, "config.alt_synth_setting_a", "87c6cda6a6afee623d53252b82b7c7ab") \
    X(NetAltSynthSettingB, "config.alt_synth_setting_b", "5262fa105ac46c7948678e39642ea444") \
    /* option names of featureKind (first gives 1; second to fourth give 2) */ \
    X(OptFeatureKindSpectral, "feature.spectral", "2832d33a5f074238129df090a9d1497d") \
    X(OptFeatureKindBands, "feature.bands", "abd4308b97d7b0d95f3d8624f070ad53") \
    X(OptFeatureKindBandsFft, "feature.bands_fft", "db5dcf23f74aad049dddb792c1046484") \
    X(OptFeatureKindBandsCepstral, "feature.bands_cepstral", "40a5e61f856f285af015bc5da5c66055") \
    /* option names of the two pitch-column modes (0, 1, 2) */ \
    X(OptPitchColumnAbsolute, "pitch_column.absolute", "5d012063e007cd0b30ed7e56e67ac277") \
    X(OptPitchColumnRelative, "pitch_column.relative", "970b2f38d6e9a4f016adc3cf0158559a") \
    X(OptPitchColumnNone, "pitch_column.none", "fae67cea9b04230bd95fe189c6c4805d") \

// ---- Network weights: network object entries, configuration entries, layer parts, kinds and activations ----
// The group input and output widths share their names with the recurrent part's input and output sizes.
#define QO_MODEL_KEYS_NETWORK_WEIGHTS(X) \
    X(NwConfig, "network.config", "af06c55922bd2ca6e98495052fda8605") \
    X(NwEmbeddingTable, "network.embedding", "5790768a335ef4e46d7f8fe564ccc843") \
    X(NwInputLayer, "network.input_layer", "d77d8e4f5d6351982bef928d106b7545") \
    X(NwConditioningSkipLayer, "network.conditioning_skip_layer", "389c0fda1584a6b4035fcd303fff8d40") \
    X(NwBlocks, "network.blocks", "f2e19e8062d1888a1c94cbbc732da902") \
    X(NwPostStacks, "network.post_stacks", "f6fb42609783ec3de0cc95efecd2d962") \
    X(NwFinalLayers, "network.final_layers", "b69be16ceda6d8b2d804bacdff6066a8") \
    X(NwKind, "network.kind", "1fa02f82ef9d10062f10ca8ed3f0fbc2") \
    X(NwGroupCount, "network.group_count", "e3e46206e010659fa36adcefd4605e3b") \
    X(NwGroupInputWidths, "network.input_size", "f811a82ad2817d3f2cbfc6468932f8f3") \
    X(NwInputTaps, "network.input_taps", "7ff1ca0d88efc275d5fcee8a8e32cbf1") \
    X(NwKernelSize, "network.kernel_size", "489c71892706a40e4aae451272b573d6") \
    X(NwConditioningWidth, "network.conditioning_width", "2cae4e680a760237afee4f5a5176aae0") \
    X(NwConditioningSkipFlag, "network.conditioning_skip", "f09e628240e213a7c847dcf468f14cd3") \
    X(NwSkipActivation, "network.skip_activation", "17c64526ad5ff512a80c35ab42d2b711") \
    X(NwPostActivation, "network.post_activation", "73a6178966c15c149afe24dc7fc9c298") \
    X(NwOutputActivation, "network.output_activation", "2fd7440ecb3706e7850a1bd4950d81e4") \
    X(NwEmbeddingWidth, "network.embedding_width", "bd5437eebcae550c5b537952f07b6be3") \
    X(NwEmbeddingRows, "network.embedding_rows", "88cefd89ec074ea5b13a07f02355f590") \
    X(NwResidualWidth, "network.residual_width", "864613daa06e1bde8878486c2cc17220") \
    X(NwDilations, "network.dilations", "577b54b1f4b09114aa5734997e46392e") \
    X(NwSkipWidth, "network.skip_width", "e78722169c6b2e1b4fcf9d318c1343ab") \
    X(NwPostWidth, "network.post_width", "6c82be81721a010e1f7553c9addf2b02") \
    X(NwPostLayerCount, "network.post_layer_count", "501bbaafffa9f4cefb3aa3fe6e73980f") \
    X(NwPostList, "network.post_list", "3b5786bcb9e4ca34d8b4d17a585aeb16") \
    X(NwGroupOutputWidths, "network.output_size", "d9853721c261da5431b452671b6389bd") \
    X(NwLayerWeight, "layer.weight", "43d4741189ea0d4281eabfb25518ae1b") \
    X(NwLayerBias, "layer.bias", "14d91eff5736cef6652929bf1d45e695") \
    X(NwBlockDilated, "block.dilated", "1a4d9bde17317728757cce2893ad3425") \
    X(NwBlockConditioning, "block.conditioning", "aea3c030655d4372593a46472cfa4c82") \
    X(NwBlockSkip, "block.skip", "0d3d60eae79a8f7a41edc39c9c334bb1") \
    X(NwPostEntryLayer, "post.layer", "1b2e4dc5d74dc56b6e710e8c8119cc68") \
    X(OptKindCausal, "kind.causal", "e19361ee3b40d1c0847af2f992cabd21") \
    X(OptKindCentred, "kind.centred", "8fa5cb457e77581bb5f1b5b2043d4019") \
    X(OptActivationTanh, "activation.tanh", "642faf59e6148a88b5507d1a5f7f7799") \
    X(OptActivationLeaky, "activation.leaky_relu", "bc1c01492b297cb0094c716fe003644c") \
    X(OptActivationNone, "activation.none", "3d0996724b2e2d4391d14e09d8f298de") \

// ---- Recurrent part: hidden size and projection (the layer tensors are digested from their names) ----
#define QO_MODEL_KEYS_RECURRENT(X) \
    X(RnnHiddenSize, "recurrent.hidden_size", "882ab97db8a3c8b1cae66d4927387e2c") \
    X(RnnProjectionWeight, "recurrent.projection.weight", "3236e85223448c291ceaf92b48fd71be") \
    X(RnnProjectionBias, "recurrent.projection.bias", "c6802a28ba653d99d1ec7dbeb9d00f20") \

#define QO_MODEL_KEYS_ALL(X) \
    QO_MODEL_KEYS_NETWORK_CONFIG (X) \
    QO_MODEL_KEYS_NETWORK_WEIGHTS (X) \
    QO_MODEL_KEYS_RECURRENT (X)

#define QO_MODEL_KEYS_DECLARE(ident, name, digest) inline constexpr FixedKey k##ident {name, digest};
QO_MODEL_KEYS_ALL (QO_MODEL_KEYS_DECLARE)
#undef QO_MODEL_KEYS_DECLARE

/** Every fixed key and option string, for the digest test and the tools. */
#define QO_MODEL_KEYS_LIST(ident, name, digest) FixedKey {name, digest},
inline constexpr FixedKey kAllFixedKeys[] = {QO_MODEL_KEYS_ALL (QO_MODEL_KEYS_LIST)};
#undef QO_MODEL_KEYS_LIST
} // namespace modelkeys
