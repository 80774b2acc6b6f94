// A failure the library reports, with its message.
export class KelvorError extends Error {
  constructor(message) {
    super(message);
    this.name = 'KelvorError';
  }
}
