// State shared by the main window's modules.
export const shared = {
  counts: { keys: 0, personas: 0, history: 0 },
  savedProviders: [], // provider ids, in the order in which they became known
  account: { known: false, signedIn: false },
  hooks: {
    refreshLabels: () => {},
    recomputeBanner: () => {},
    openKeysView: () => {}, // with "add" or "local": the add dialog or the local model section
    startSignIn: () => {},
  },
};
