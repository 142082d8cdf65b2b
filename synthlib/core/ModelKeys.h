/*
 * Builds the table that ties readable member names to the digests used as keys in model documents.
 * Ten section lists hold the entries as X(...) lines, and QO_MODEL_KEYS_ALL joins them. That
 * joined list is expanded twice: once into a named constant per entry, which loaders pass where a
 * MemberKey or a ModelChoice option is wanted, and once into the array kAllFixedKeys. Both come
 * from the same lines, so they cannot drift apart. The keystream words serve a separate path:
 * ModelKeystream starts from them when ModelFileDecode unscrambles a container, before any key is
 * looked up.
 */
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

namespace Dorn
{
namespace modelkeys
{
/** Appended to every key name before digesting; 24 printable ASCII characters. */
inline constexpr char kDigestSalt[] = "qo.beta:model-keys/2026!";
// sizeof counts the terminating NUL as well, so 25 means 24 characters of text. The check catches
// an added or dropped character, but a replaced character of the same length still compiles. Any
// change to the salt, of whatever kind, means that every digest in the lists below has to be
// computed again, and that documents written with the earlier digests no longer match these keys.
static_assert (sizeof (kDigestSalt) == 25, "the digest salt is 24 characters");

/** The y, z and w words of the container keystream (x is the file's seed word). */
inline constexpr uint32_t kKeystreamY = 0x2545F491u;
// Moves from z to y to x in two steps of ModelKeystream::next, so it first takes part in the third
// keystream word. With a different value here the first 8 payload bytes of a container would still
// decode correctly and everything after them would come out as other bytes, which makes a wrong
// constant easy to mistake for a damaged file.
inline constexpr uint32_t kKeystreamZ = 0x9E3779B9u;
// Takes part in the very first keystream word, because next() mixes the old w into its result, and
// again in the fourth, once it has moved down to x. For seed 0, t is 0 and the first word is w ^
// (w >> 19) = 0x6A09E667 ^ 0x00000D41 = 0x6A09EB26. For seed 1, t is 0x801 and t ^ (t >> 8) is
// 0x809, which gives 0x6A09E32F. The fixed words being nonzero also matters for seed 0: an
// all-zero state would produce zeros for ever and leave the payload unchanged.
inline constexpr uint32_t kKeystreamW = 0x6A09E667u;

/** One fixed key or option string: the plain name and its DigestKey. */
struct FixedKey
{
    // Serves people rather than the lookup: MemberKey copies it into its own name, which error
    // texts print. A missing kTmHiddenWidth is reported as "<where>: missing
    // timing.sizes.hidden_width", not by its digest. Since the digest is derived from this text,
    // rewording a name for the sake of a clearer message also changes the key and needs a new
    // digest. The pointer must not be null, because MemberKey builds a string_view from it, which
    // measures the text up to its NUL.
    const char* name;
    // The text a document actually contains: MemberKey uses it as the lookup key, and a choice
    // string is compared with it to select an option. It has to stay in lowercase. With
    // ChoiceCase::ignoreCase the document's string has its capitals lowered before the comparison,
    // so a digest containing a capital letter could never be matched there. Like the name, it
    // points to a string literal in the lists, which lives as long as the program, so the views
    // that MemberKey makes of it do not dangle.
    const char* digest;
};

// ---- Network configuration readers: items, sections, configuration settings and options -----
// conditioningMode matches the second featureKind option (OptFeatureKindBands).
#define QO_MODEL_KEYS_NETWORK_CONFIG(X)                                                                                \
    X (NetVoiceMap, "voices", "d995ae54fffb571ef28692acbb83134f")                                                      \
    X (NetPhonemeMap, "phonemes", "181ee9a6856374892df19efad747a0b7")                                                  \
    X (NetRecurrentSection, "recurrent", "282cc770b247a268e8857fc1c5976437")                                           \
    X (NetRecurrentSettings, "recurrent.settings", "03a9e3d10c18ee5e822d1711e1c9f3bd")                                 \
    X (NetSecondNetwork, "network.second", "b56bffc4b0a478c7c2d3fb79393e408a")                                         \
    X (NetMainNetwork, "network.main", "608f00eec595ca564f8af4536dea582c")                                             \
    X (NetConfig, "config", "b762bd72b5ee7b951c1c08628d3ec962")                                                        \
    X (NetPitchRangeLow, "config.pitch_range_low", "9b534f4a85cf51390e257607ac0f4bd2")                                 \
    X (NetPitchRangeHigh, "config.pitch_range_high", "d281c611bd796b6e953a0bf26ef29531")                               \
    X (NetMinPhonemeDuration, "config.min_phoneme_duration", "28bbaa2fe78eef485e5627599133725c")                       \
    X (NetMaxPhonemeDuration, "config.max_phoneme_duration", "093ab93bdf38cb20743bf47223441ed2")                       \
    X (NetHopSize, "config.hop_size", "bf71cddc0e20d58d5e7fc341b9b69382")                                              \
    X (NetSampleRate, "config.sample_rate", "76273677ab38818ca128d3f368dc9d4e")                                        \
    X (NetFeatureKindSize, "config.feature_kind_size", "4dc7aa70a252f61a6ee01719c542e042")                             \
    X (NetFeatureKind, "config.feature_kind", "f1d2baa6041a13b85ee1c8eaf483c2f0")                                      \
    X (NetConditioningMode, "config.conditioning_mode", "fea0cb589fce9bc8bb7147685e283cea")                            \
    X (NetCoefficientList, "config.coefficient_list", "9f6630c288a8490d68925c513d379af6")                              \
    X (NetCoefficientScale, "config.coefficient_scale", "2a0521f4cecc876abf5b22e265ca6778")                            \
    X (NetControlColumn, "config.control_column", "885d2292b9b09396effa258cd538427a")                                  \
    X (NetPhaseColumns, "config.phase_columns", "7890dc234a375e85d83ca7539f0015e1")                                    \
    X (NetFirstPitchColumnMode, "config.first_pitch_column_mode", "658cd55476dc63fe64d52c3a0ec7156f")                  \
    X (NetSecondPitchColumnMode, "config.second_pitch_column_mode", "c3ab0417f7325e79c146b793f98b5cfc")                \
    X (NetPitchContextCountFirst, "config.pitch_context_count_first", "16351538d40cadc17f073f3e8a8b44af")              \
    X (NetPitchContextCountSecond, "config.pitch_context_count_second", "bec79c02dc286b1b0eca240136d1b408")            \
    X (NetTableDivisions, "config.table_divisions", "ddc2fce3b748a3010887f6c4442db572")                                \
    X (NetPrecedingContext, "config.preceding_context", "ad752ba0429ee184d8345f5fd7d8f5fe")                            \
    X (NetFollowingContext, "config.following_context", "03bbd89ec87ac1d57713645f7f29c069")                            \
    X (NetTrailingFeatureCount, "config.trailing_feature_count", "a5a13e36f81b9e1aa26e64e8c42b8be6")                   \
    X (NetClassFlagColumns, "config.class_flag_columns", "144c8abf54b5fde4b7870ec77ccdecb9")                           \
    X (NetFullContextEntries, "config.full_context_entries", "e1266ef4508daf41b6dcb5b0127c2699")                       \
    X (NetExtraFlag, "config.extra_flag", "f7eee33b65b4a73e3d524e034c29d457")                                          \
    X (NetExtraCodeWidth, "config.extra_code_width", "4744de4b4b494b4f48c182a154f7ba8b")                               \
    X (NetAltSynthSettingA, "config.alt_synth_setting_a", "87c6cda6a6afee623d53252b82b7c7ab")                          \
    X (NetAltSynthSettingB, "config.alt_synth_setting_b", "5262fa105ac46c7948678e39642ea444")                          \
    /* option names of featureKind (first gives 1; second to fourth give 2) */                                         \
    X (OptFeatureKindSpectral, "feature.spectral", "2832d33a5f074238129df090a9d1497d")                                 \
    X (OptFeatureKindBands, "feature.bands", "abd4308b97d7b0d95f3d8624f070ad53")                                       \
    X (OptFeatureKindBandsFft, "feature.bands_fft", "db5dcf23f74aad049dddb792c1046484")                                \
    X (OptFeatureKindBandsCepstral, "feature.bands_cepstral", "40a5e61f856f285af015bc5da5c66055")                      \
    /* option names of the two pitch-column modes (0, 1, 2) */                                                         \
    X (OptPitchColumnAbsolute, "pitch_column.absolute", "5d012063e007cd0b30ed7e56e67ac277")                            \
    X (OptPitchColumnRelative, "pitch_column.relative", "970b2f38d6e9a4f016adc3cf0158559a")                            \
    X (OptPitchColumnNone, "pitch_column.none", "fae67cea9b04230bd95fe189c6c4805d")

// ---- Network weights: network object entries, configuration entries, layer parts, kinds and activations ----
// The group input and output widths share their names with the recurrent part's input and output sizes.
#define QO_MODEL_KEYS_NETWORK_WEIGHTS(X)                                                                               \
    X (NwConfig, "network.config", "af06c55922bd2ca6e98495052fda8605")                                                 \
    X (NwEmbeddingTable, "network.embedding", "5790768a335ef4e46d7f8fe564ccc843")                                      \
    X (NwInputLayer, "network.input_layer", "d77d8e4f5d6351982bef928d106b7545")                                        \
    X (NwConditioningSkipLayer, "network.conditioning_skip_layer", "389c0fda1584a6b4035fcd303fff8d40")                 \
    X (NwBlocks, "network.blocks", "f2e19e8062d1888a1c94cbbc732da902")                                                 \
    X (NwPostStacks, "network.post_stacks", "f6fb42609783ec3de0cc95efecd2d962")                                        \
    X (NwFinalLayers, "network.final_layers", "b69be16ceda6d8b2d804bacdff6066a8")                                      \
    X (NwKind, "network.kind", "1fa02f82ef9d10062f10ca8ed3f0fbc2")                                                     \
    X (NwGroupCount, "network.group_count", "e3e46206e010659fa36adcefd4605e3b")                                        \
    X (NwGroupInputWidths, "network.input_size", "f811a82ad2817d3f2cbfc6468932f8f3")                                   \
    X (NwInputTaps, "network.input_taps", "7ff1ca0d88efc275d5fcee8a8e32cbf1")                                          \
    X (NwKernelSize, "network.kernel_size", "489c71892706a40e4aae451272b573d6")                                        \
    X (NwConditioningWidth, "network.conditioning_width", "2cae4e680a760237afee4f5a5176aae0")                          \
    X (NwConditioningSkipFlag, "network.conditioning_skip", "f09e628240e213a7c847dcf468f14cd3")                        \
    X (NwSkipActivation, "network.skip_activation", "17c64526ad5ff512a80c35ab42d2b711")                                \
    X (NwPostActivation, "network.post_activation", "73a6178966c15c149afe24dc7fc9c298")                                \
    X (NwOutputActivation, "network.output_activation", "2fd7440ecb3706e7850a1bd4950d81e4")                            \
    X (NwEmbeddingWidth, "network.embedding_width", "bd5437eebcae550c5b537952f07b6be3")                                \
    X (NwEmbeddingRows, "network.embedding_rows", "88cefd89ec074ea5b13a07f02355f590")                                  \
    X (NwResidualWidth, "network.residual_width", "864613daa06e1bde8878486c2cc17220")                                  \
    X (NwDilations, "network.dilations", "577b54b1f4b09114aa5734997e46392e")                                           \
    X (NwSkipWidth, "network.skip_width", "e78722169c6b2e1b4fcf9d318c1343ab")                                          \
    X (NwPostWidth, "network.post_width", "6c82be81721a010e1f7553c9addf2b02")                                          \
    X (NwPostLayerCount, "network.post_layer_count", "501bbaafffa9f4cefb3aa3fe6e73980f")                               \
    X (NwPostList, "network.post_list", "3b5786bcb9e4ca34d8b4d17a585aeb16")                                            \
    X (NwGroupOutputWidths, "network.output_size", "d9853721c261da5431b452671b6389bd")                                 \
    X (NwLayerWeight, "layer.weight", "43d4741189ea0d4281eabfb25518ae1b")                                              \
    X (NwLayerBias, "layer.bias", "14d91eff5736cef6652929bf1d45e695")                                                  \
    X (NwBlockDilated, "block.dilated", "1a4d9bde17317728757cce2893ad3425")                                            \
    X (NwBlockConditioning, "block.conditioning", "aea3c030655d4372593a46472cfa4c82")                                  \
    X (NwBlockSkip, "block.skip", "0d3d60eae79a8f7a41edc39c9c334bb1")                                                  \
    X (NwPostEntryLayer, "post.layer", "1b2e4dc5d74dc56b6e710e8c8119cc68")                                             \
    X (OptKindCausal, "kind.causal", "e19361ee3b40d1c0847af2f992cabd21")                                               \
    X (OptKindCentred, "kind.centred", "8fa5cb457e77581bb5f1b5b2043d4019")                                             \
    X (OptActivationTanh, "activation.tanh", "642faf59e6148a88b5507d1a5f7f7799")                                       \
    X (OptActivationLeaky, "activation.leaky_relu", "bc1c01492b297cb0094c716fe003644c")                                \
    X (OptActivationNone, "activation.none", "3d0996724b2e2d4391d14e09d8f298de")

// ---- Recurrent part: hidden size and projection (the layer tensors are digested from their names) ----
#define QO_MODEL_KEYS_RECURRENT(X)                                                                                     \
    X (RnnHiddenSize, "recurrent.hidden_size", "882ab97db8a3c8b1cae66d4927387e2c")                                     \
    X (RnnProjectionWeight, "recurrent.projection.weight", "3236e85223448c291ceaf92b48fd71be")                         \
    X (RnnProjectionBias, "recurrent.projection.bias", "c6802a28ba653d99d1ec7dbeb9d00f20")

// ---- Timbre model signal-model sections, their settings and choice strings ----
#define QO_MODEL_KEYS_SIGNAL_MODEL(X)                                                                                  \
    X (SigSection, "signal_model", "73f9526aab7b28f98a5b67c998c7463f")                                                 \
    X (SigSynthesisSection, "synthesis", "4b0ebdfebdfafa07ee3f6415157db554")                                           \
    X (SigPeriodicBandCount, "signal_model.periodic_band_count", "c35a337852e47fbe5fefd7ef6f590b29")                   \
    X (SigMiddleBandCount, "signal_model.middle_band_count", "0497ac7f1cd79d0ddcd5e3a1cce6eed0")                       \
    X (SigAperiodicBandCount, "signal_model.aperiodic_band_count", "a87ca0730c843c582ca0535e25041c28")                 \
    X (SigOutputSpectrumMode, "signal_model.output_spectrum_mode", "f3f9b868eaff0c1dc113bf3d842616a7")                 \
    X (SigBandLowFrequency, "signal_model.band_low_frequency", "c3a24ecce2793fe2458bd497e0ad8ea7")                     \
    X (SigBandHighFrequency, "signal_model.band_high_frequency", "8b0c11b7908c24f3ce2c674745515eb8")                   \
    X (SigLowBinCut, "signal_model.low_bin_cut", "89ee462757c971a9a0e7bdfc66e4a966")                                   \
    X (SigNoiseSegmentLength, "signal_model.noise_segment_length", "d172bf56717ee6b179167aad33b75eb4")                 \
    X (SigPitchScaledGain, "signal_model.pitch_scaled_gain", "ea9c7406c30e5e145bf5413e05454216")                       \
    X (SigPitchLevelCorrection, "signal_model.pitch_level_correction", "8229564161355799f32ac68888c678cf")             \
    X (SigLevelDecodeVariant, "signal_model.level_decode_variant", "ff8c107d8215abe243624155e6627014")                 \
    X (SigExtraEnvelopeBlocks, "signal_model.extra_envelope_blocks", "f62a9c3f983f133c406096ea25842470")               \
    X (SigSampledLevelCorrection, "signal_model.sampled_level_correction", "a7dc2fb3d9a5aa7bad374055693b3976")         \
    X (SigLogisticLevelDecode, "signal_model.logistic_level_decode", "3a2142852170a121f128a0d139f06fdd")               \
    X (SigWarpCoefficient, "signal_model.warp_coefficient", "21edd216a1a6f74f60c25a34788fa8b6")                        \
    X (SigSpareWarpCoefficient, "signal_model.spare_warp_coefficient", "cdecaa183f5f84232b1075a96d846ace")             \
    X (SigSubharmonicMode, "signal_model.subharmonic_mode", "44feb12affeeab5fd6a62558a30b059c")                        \
    X (SigExtraBandCount, "signal_model.extra_band_count", "6f9b0d2f22a77427128cd4f16acddce6")                         \
    X (SigSpareFrequencyLow, "signal_model.spare_frequency_low", "8b8556f30402b7becf5eb890a14cc61f")                   \
    X (SigSpareFrequencyHigh, "signal_model.spare_frequency_high", "9fea94f5e9a59c2981461242665c835c")                 \
    X (SigSpareThreshold, "signal_model.spare_threshold", "d8c77f20b5c1585afa642d049ceaf550")                          \
    X (SigDelayLength, "signal_model.delay_length", "816f79ba6a92f8e362235ce051c9e289")                                \
    X (SigSpareSize, "signal_model.spare_size", "7b57710dff650b195059fcd28cc2b3f1")                                    \
    X (SigSpareFlag, "signal_model.spare_flag", "239f59c569a155362c9b807697de0c1d")                                    \
    X (SigSpareIndex, "signal_model.spare_index", "c99992cdbe07099ca55a4289279bd158")                                  \
    X (SigNoiseModelMode, "signal_model.noise_model_mode", "67ac2ec16c8cb352304fe9fc119cc2fc")                         \
    X (SigNoiseGroupBandCount, "signal_model.noise_group_band_count", "9feb0abdf600b2e9fd07ee02d3eb8718")              \
    X (SigNoiseGroupCount, "signal_model.noise_group_count", "68faa5bccc787b76d8f0ed625d597991")                       \
    X (SigFftSize, "signal_model.fft_size", "1ec0b39045a76898b5688502b84136f3")                                        \
    X (SigNoiseVariant, "signal_model.noise_variant", "8cb128eb4a753903a098f783603bb39e")                              \
    X (SigPeriodicInterpolation, "signal_model.periodic_interpolation", "0d0f4761500142d70ccf56407c0f4c5d")            \
    X (SigAperiodicInterpolation, "signal_model.aperiodic_interpolation", "2525674edaf77106967a22e8a1c25bb6")          \
    X (SigOutputWindowKind, "synthesis.output_window_kind", "cb3f376e19ec1c6afcbf39ed66b79c87")                        \
    X (SigOutputWindowRamp, "synthesis.output_window_ramp", "a52a093bd552aecca60adbc29673017d")                        \
    X (OptSubharmonicNone, "subharmonic.none", "1a2a4d24b22f9251157e519dad668253")                                     \
    X (OptSubharmonicFirst, "subharmonic.first", "f282e17ba723c9e8bb8753709f5937f0")                                   \
    X (OptSubharmonicSecond, "subharmonic.second", "4f0fd56e7fd427f037893a6a1c1b5468")                                 \
    X (OptSubharmonicThird, "subharmonic.third", "d206c01cb21a2b3a9b999435b5a2d14c")                                   \
    X (OptInterpolationLinear, "interpolation.linear", "70f9a173208f5b5d1c92b8cfc9907dc0")                             \
    X (OptInterpolationCubic, "interpolation.cubic", "60bae16f964f721794e8f212efe32f64")                               \
    X (OptWindowHann, "window.hann", "15acfd8b49fc9447f9c78b1b93d3f36b")                                               \
    X (OptWindowTrapezoid, "window.trapezoid", "56a249c93eaea490d6f50d80d52d4c3b")                                     \
    X (OptWindowBlackmanNuttall, "window.blackman_nuttall", "86fbadd060b7084cec66fa04b9b69b79")                        \
    X (OptWindowRectangular, "window.rectangular", "8ad953637a86c9bda89b8d34b81d8adc")

// ---- Short-time analysis settings ----
#define QO_MODEL_KEYS_ANALYSIS(X)                                                                                      \
    X (AnaSampleRate, "analysis.sample_rate", "7059cf3b9637cc93bdd46944bce0ffc1")                                      \
    X (AnaFloorDb, "analysis.floor_db", "4f84a8a1bdbd800bec52448c7f0badc2")                                            \
    X (AnaHopSize, "analysis.hop_size", "2fb6111cab6c30abdbe3971bc385e7c6")                                            \
    X (AnaMinFrequency, "analysis.min_frequency", "769754b7cba622e178d3b7c9b8f6c9f3")                                  \
    X (AnaMaxFrequency, "analysis.max_frequency", "3d08fd8d49f77e2df7c4d74e92ee4631")                                  \
    X (AnaFftSize, "analysis.fft_size", "767ecd41014f37550b9fe5e4a8c3d051")                                            \
    X (AnaWindowLength, "analysis.window_length", "64181012bcc915060864e093de5bf357")                                  \
    X (AnaBandCount, "analysis.band_count", "6f9a4044fb04b76f3b1951b8d8bcbc0d")                                        \
    X (AnaWarpCoefficient, "analysis.warp_coefficient", "e56f992b86e9b0845759f9b7af432b57")                            \
    X (AnaWindowKind, "analysis.window_kind", "6dc18f82adb940433ede54b7383fb2dc")                                      \
    X (AnaPowerSpectrum, "analysis.power_spectrum", "23b0d6108a9036b4cd59340cab70bf56")                                \
    X (AnaHistoryTaps, "analysis.history_taps", "de06b9c7ba4b66f2cd02c922ccca8819")                                    \
    X (AnaWindowPeak, "analysis.window_peak", "91643c8db2b67a5eb7c870a6de574cf0")

// ---- Timing model: phoneme durations, sizes and the weights object (layer tensors are digested from their names) ----
#define QO_MODEL_KEYS_TIMING(X)                                                                                        \
    X (TmDurations, "timing.durations", "7181a05da636300060692cde53f0a223")                                            \
    X (TmSizes, "timing.sizes", "4f39b2452035988559af54cc2c06903b")                                                    \
    X (TmInputWidth, "timing.sizes.input_width", "03ff4bc24cf383b75c9e5125b64e7717")                                   \
    X (TmHiddenWidth, "timing.sizes.hidden_width", "18819ee29bf6ef024018da97cb960d93")                                 \
    X (TmConditionWidth, "timing.sizes.condition_width", "9138b061d786107691a54ee3f665d909")                           \
    X (TmWeights, "timing.weights", "95ee77e50f362a470475e5c8a53af467")

// ---- Timbre model: vocoder kind and layout, ranges, analysis settings, frame networks, metadata ----
// The networks of the sequence part, the phoneme and voice maps and the configuration object use
// the network keys above; the object inside the second-network section sits under
// NetRecurrentSettings. The feedback noise setting and the option switch are members of the second
// signal-model section (SigSynthesisSection); the chunk count is a member of TbrVocoderSettings.
#define QO_MODEL_KEYS_TIMBRE(X)                                                                                        \
    X (TbrVocoderKind, "timbre.vocoder_kind", "265c7da621d3006e7cf1582f1b98d4ce")                                      \
    X (TbrVocoderStages, "timbre.vocoder_stages", "4b2d8f86f4b93b3f2af09b7c19158119")                                  \
    X (TbrVocoderGain, "timbre.vocoder_gain_db", "86c84b1a3438c846b26b19dfcc5a695d")                                   \
    X (TbrVocoderSettings, "timbre.vocoder_settings", "8cdb55a4fe42069691d0701f21730848")                              \
    X (TbrVocoderChunkCount, "vocoder_settings.chunk_count", "490334db9676f35e598ae1d8c67475d0")                       \
    X (TbrFeedbackNoise, "synthesis.feedback_noise", "2b8e6d7cae8489f8e4f1352ac3d61b42")                               \
    X (TbrOptionSwitch, "synthesis.option_switch", "7ebf04299dae081048e9b56d721acc65")                                 \
    X (TbrInputAnalysis, "timbre.input_analysis", "9ebbe57a28d9120c682db0415640d44d")                                  \
    X (TbrGroupAnalysis, "timbre.group_analysis", "b5cf95193e81db1a0a70787fb0c63ca5")                                  \
    X (TbrGroupRanges, "timbre.group_ranges", "93676ce762d09ee92ac8688ec3d104d5")                                      \
    X (TbrEncoderRanges, "timbre.encoder_ranges", "a1ac9f6ed60f4f3299ca85684c7b9d70")                                  \
    X (TbrPeriodicRanges, "timbre.periodic_ranges", "7c7e08a3ac213a130bc1601ab5a53b89")                                \
    X (TbrAperiodicRanges, "timbre.aperiodic_ranges", "756f3ef504e8732eaf9d49bbf960d814")                              \
    X (TbrFrameNetwork, "timbre.frame_network", "68d60390d8e3bd6617f6324aebdc0445")                                    \
    X (TbrFramePreNetwork, "timbre.frame_pre_network", "87221658941af7ff5ca863c131240077")                             \
    X (TbrInputEncoder, "timbre.input_encoder", "947edef8fd4fc8b314cfd1182599494b")                                    \
    X (TbrMetadata, "timbre.metadata", "63d5f40d5d6076754a4f48b8cd340352")                                             \
    /* vocoder kinds (only the neural one is compared) and the three stage names (codes 1, 2, 3) */                    \
    X (OptVocoderSignal, "vocoder.signal_model", "21c171f0adefa9da834974fe5a5cc1ae")                                   \
    X (OptVocoderNeural, "vocoder.neural", "23c0d0565f2f8154a2194546d576b20a")                                         \
    X (OptVocoderStageCepstrum, "vocoder_stage.cepstrum", "f0c9428a49103aaedc78c3e48eb17c44")                          \
    X (OptVocoderStageEnvelope, "vocoder_stage.envelope", "4e4c4d03176ba2db95c80c90eebaa8d4")                          \
    X (OptVocoderStageAperiodicity, "vocoder_stage.aperiodicity", "0c9ea5395a7ec3764d04a493f8bffecc")

// ---- Pitch model: settings, the sequence-network object, the frame network (dims, dense layers and its
// network) and the real-time network. The singer table is the voice map (NetVoiceMap) of the root; the
// sequence-network object holds the network configuration items under the network keys above. ----
#define QO_MODEL_KEYS_PITCH(X)                                                                                         \
    X (PitSettings, "pitch.settings", "07cf15bb023b6e591fa869583ab55fba")                                              \
    X (PitSequenceNetwork, "pitch.sequence_network", "7310a54b32827ccaeaa0d20476b92052")                               \
    X (PitFrameNetwork, "pitch.frame_network", "49e0215cde414b8154b6f1ee319185ee")                                     \
    X (PitRealtimeNetwork, "pitch.realtime_network", "eb6edaf1bfc9b5608dfd37e0bd847f19")                               \
    X (PitFrameDims, "pitch.frame.dims", "f383ef6089e7adacf97ef1eecccb6c47")                                           \
    X (PitDenseInputWidth, "pitch.frame.dims.dense_input_width", "8cebac33dd0b108620c36d2b9e218433")                   \
    X (PitSpareWidth, "pitch.frame.dims.spare_width", "7876ada17bc0fa20111b7cec319e29e1")                              \
    X (PitHiddenWidth, "pitch.frame.dims.hidden_width", "937d14d4e7036a2fa8f1a71b16901032")                            \
    X (PitFeatureWidth, "pitch.frame.dims.feature_width", "58a351947c5f08dc85c7965ae601118d")                          \
    X (PitHiddenWeights, "pitch.frame.hidden.weight", "41663ac0e8e3634755e57bcdce11fa4d")                              \
    X (PitHiddenBias, "pitch.frame.hidden.bias", "7d6cce435a9027002b0701d19f0ea7bf")                                   \
    X (PitFeatureWeights, "pitch.frame.feature.weight", "e6bc218bd99212b78f6f4028643b4c36")                            \
    X (PitFeatureBias, "pitch.frame.feature.bias", "22961916ee16599b45dd0bf014779104")                                 \
    X (PitFrameWeights, "pitch.frame.network", "d5046a33a5bdd1c6306df8d01d15aff2")                                     \
    X (PitPitchBinCount, "pitch.settings.pitch_bin_count", "2b8428c1c8e93f79dac064f0364288fa")                         \
    X (PitMinPitch, "pitch.settings.min_pitch", "cb5224b356fa545961655995952d5721")                                    \
    X (PitMaxPitch, "pitch.settings.max_pitch", "92132f9ebeafd25c82963c66045a2a57")                                    \
    X (PitSlopeSpan, "pitch.settings.slope_span", "943bfd8769073056e0e96d511ef97e40")                                  \
    X (PitSpareReal1, "pitch.settings.spare_real_1", "4e5e468ed0364b6236e023cadfb68041")                               \
    X (PitSpareReal2, "pitch.settings.spare_real_2", "5ac6192982b45bf7f8026ee40ce62eb9")                               \
    X (PitSpareReal3, "pitch.settings.spare_real_3", "2a413019ef129c76fc8db969a5aca64f")                               \
    X (PitPowerInput, "pitch.settings.power_input", "3ce9c4f0ac3b453202a35be5bf3059c3")                                \
    X (PitSpareSwitch1, "pitch.settings.spare_switch_1", "62818eb913f6b47555c9d79a9f095e7f")                           \
    X (PitNotePitchInput, "pitch.settings.note_pitch_input", "82456b931e6c8e5421c0decebf51d1e3")                       \
    X (PitZeroInput, "pitch.settings.zero_input", "649c1b3eaad4c401a1b296f38ad3f986")                                  \
    X (PitGateInput, "pitch.settings.gate_input", "ada3ec0fb33d3b1925bb14534f59802e")                                  \
    X (PitFramesPerStep, "pitch.settings.frames_per_step", "9bd95c969dfc859300fb74b199fe19f7")                         \
    X (PitSpareReal4, "pitch.settings.spare_real_4", "4046e9554f39946038ee2c0ef0f1e16c")                               \
    X (PitSpareSwitch2, "pitch.settings.spare_switch_2", "da008e0c7f988150cfe2185863bae870")

// ---- Vocoder model: the generator wrapper, hyperparameters, layer objects and statistics ----
// Every layer object holds its tensors under VocLayerWeight and VocLayerBias; a residual unit object
// holds its layer objects under VocUnitFirst and VocUnitSecond.
#define QO_MODEL_KEYS_VOCODER(X)                                                                                       \
    X (VocGenerator, "vocoder.generator", "3a77e7e85641f509fa6287fc3dab6fa0")                                          \
    X (VocHyperparameters, "vocoder.hyperparameters", "70ffb7f4d4f1bbe71be23979fac0a66b")                              \
    X (VocWeights, "vocoder.weights", "68da692ba16aa77f108f62edf24bac93")                                              \
    X (VocStatistics, "vocoder.statistics", "679146557f5eaf1d54c8c9780e92d622")                                        \
    X (VocFeatureCount, "vocoder.feature_count", "e38accaa2c531996c708449921d40d4a")                                   \
    X (VocChannels, "vocoder.channels", "4093b6994e12ea1f10bdfb68258fa754")                                            \
    X (VocKernelSize, "vocoder.kernel_size", "ce12812eb0d7fa796c6a8b12925bd63c")                                       \
    X (VocSecondKernelSize, "vocoder.second_kernel_size", "e2efebdbdcc695ed3389805f15c1a71b")                          \
    X (VocUpsampleFactors, "vocoder.upsample_factors", "c4106348c4e75a82493d6ff038194ead")                             \
    X (VocUpsampleKernelSizes, "vocoder.upsample_kernel_sizes", "99b21196498d1c9b7a793da0d53fd5f2")                    \
    X (VocStageList, "vocoder.stage_list", "ef2219ef942c3db8448891bb877bf560")                                         \
    X (VocDilationLists, "vocoder.dilation_lists", "14c15abb4126c0c453fe3594dcd1cc3c")                                 \
    X (VocSourceInput, "vocoder.source_input", "91c5212fd07764a97010dd3eac8674d1")                                     \
    X (VocInput, "vocoder.input", "70b444c6e15267ef35aac3defe4e48af")                                                  \
    X (VocSourceLayers, "vocoder.source_layers", "82063ce8a533d996da87964aa0424fdc")                                   \
    X (VocUpsampleLayers, "vocoder.upsample_layers", "ad143de4f9bfdec9abe1c6ff4d38b868")                               \
    X (VocResidualGroups, "vocoder.residual_groups", "0bd438e5c85965d3d7aa495c1e0b75b8")                               \
    X (VocOutput, "vocoder.output", "62314a6a729bb6bc1e7ca37a0737691a")                                                \
    X (VocMeans, "vocoder.statistics.means", "4e42f9be0937364de19b05096171f4d0")                                       \
    X (VocStds, "vocoder.statistics.stds", "6d4422367aab02f5ee6c2eee8d65dcd6")                                         \
    X (VocLayerWeight, "vocoder.layer.weight", "39defe72b94b0145ce6f91a22a7216e6")                                     \
    X (VocLayerBias, "vocoder.layer.bias", "1d85bbb9d501955656219af059c54df2")                                         \
    X (VocUnitFirst, "vocoder.unit.first", "01ee4713f0b2ce5ffab48790f55b955a")                                         \
    X (VocUnitSecond, "vocoder.unit.second", "4b3a0a8a1df8689d28ca618f6ee5c4bc")

// ---- Auxiliary network model: two pitch bounds inside the signal-model section, analysis settings,
// band ranges and the network ----
#define QO_MODEL_KEYS_AUX(X)                                                                                           \
    X (AuxPitchLow, "aux.pitch_low", "7c9e9189d8fa73ba17601c27b58b5a1c")                                               \
    X (AuxPitchHigh, "aux.pitch_high", "ee5ca08d50ff4e71a1555f720ab5ad21")                                             \
    X (AuxAnalysisList, "aux.analysis_list", "afa6a3083e30bf85e3249dd18ad24628")                                       \
    X (AuxAnalysis, "aux.analysis", "10c187033912e9f0ec065e430798881e")                                                \
    X (AuxBandRanges, "aux.band_ranges", "6f873cc3cb40e9f025c4f2ee25c597c4")                                           \
    X (AuxNetwork, "aux.network", "3baa5a5ed0167fab7c4ec090ece3f5e3")

// Hands the macro X on to every section, so one expansion visits the entries in the order of the
// sections, from NetVoiceMap to AuxNetwork. Nothing is placed between entries, so X must bring its
// own separator: the declaring macro ends in a semicolon, the array macro in a comma. A section
// that is not listed here still compiles but yields neither constants nor array elements. Remarks
// inside a section need the block comment form, because continued lines are joined before comments
// are removed and a double-slash remark would swallow the rest of the list.
#define QO_MODEL_KEYS_ALL(X)                                                                                           \
    QO_MODEL_KEYS_NETWORK_CONFIG (X)                                                                                   \
    QO_MODEL_KEYS_NETWORK_WEIGHTS (X)                                                                                  \
    QO_MODEL_KEYS_RECURRENT (X)                                                                                        \
    QO_MODEL_KEYS_SIGNAL_MODEL (X)                                                                                     \
    QO_MODEL_KEYS_ANALYSIS (X)                                                                                         \
    QO_MODEL_KEYS_TIMING (X)                                                                                           \
    QO_MODEL_KEYS_TIMBRE (X)                                                                                           \
    QO_MODEL_KEYS_PITCH (X)                                                                                            \
    QO_MODEL_KEYS_VOCODER (X)                                                                                          \
    QO_MODEL_KEYS_AUX (X)

// Pastes a k in front of the identifier: X (TmSizes, "timing.sizes", ...) becomes the constant
// modelkeys::kTmSizes holding that name and its digest. All sections land in this one namespace,
// so an identifier used twice is a redefinition error even across sections; the area prefixes such
// as Net, Sig and Pit keep them apart. Two entries with different identifiers but the same name
// and digest do compile, and then refer to the same document key. Being inline, each constant is
// one object for the whole program, so the reference that a ModelChoice keeps to its option stays
// valid.
#define QO_MODEL_KEYS_DECLARE(ident, name, digest) inline constexpr FixedKey k##ident { name, digest };
// Defines all the constants at this point, which has to come after FixedKey and before the helper
// macro is undefined. No semicolon follows, as each generated definition ends in its own. The
// constants are constexpr and so are ready before any code runs, including the initialisers of
// static objects in other source files. The elements of kAllFixedKeys are separate FixedKey
// objects made from the same lines, and equal literals need not share an address, so a constant
// and its array element should be compared by their text and not by their pointers.
QO_MODEL_KEYS_ALL (QO_MODEL_KEYS_DECLARE)
#undef QO_MODEL_KEYS_DECLARE

/** Every fixed key and option string, for the digest test and the tools. */
#define QO_MODEL_KEYS_LIST(ident, name, digest) FixedKey { name, digest },
inline constexpr FixedKey kAllFixedKeys[] = { QO_MODEL_KEYS_ALL (QO_MODEL_KEYS_LIST) };
#undef QO_MODEL_KEYS_LIST
}   // namespace modelkeys
}   // namespace Dorn
