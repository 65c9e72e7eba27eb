// Decodes onboarding codes with matter.js, an implementation no one here wrote, as the judge of
// our codes in the tests. Usage: node matterjs_decode.mjs MATTERJS_DIR CODE...
// One line per code: "qr version=.. vendor=.. product=.. flow=.. rendezvous=.. discriminator=..
// passcode=..", "manual discriminator=.. passcode=.. [vendor=.. product=..]", or "error TEXT".
import { createRequire } from "node:module";

const [dir, ...codes] = process.argv.slice(2);
const require = createRequire(dir + "/package.json");
const { QrPairingCodeCodec, ManualPairingCodeCodec } = require("@matter/types");

for (const code of codes) {
  try {
    if (code.startsWith("MT:")) {
      const [p] = QrPairingCodeCodec.decode(code);
      console.log(`qr version=${p.version} vendor=${p.vendorId} product=${p.productId} flow=${p.flowType} ` +
        `rendezvous=${p.discoveryCapabilities} discriminator=${p.discriminator} passcode=${p.passcode}`);
    } else {
      const p = ManualPairingCodeCodec.decode(code);
      const ids = p.vendorId === undefined ? "" : ` vendor=${p.vendorId} product=${p.productId}`;
      console.log(`manual discriminator=${p.shortDiscriminator} passcode=${p.passcode}${ids}`);
    }
  } catch (e) {
    console.log(`error ${String(e.message ?? e).replace(/\s+/g, " ")}`);
  }
}
