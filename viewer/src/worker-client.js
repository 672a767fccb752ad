// Jobs run off the page's thread: each in a worker of its own, made from the worker's source the
// build puts in the page (see worker.js).

/* global __WORKER_SOURCE__ */

let source = null; // the worker's script, as a blob: URL

// One job in a worker of its own (see worker.js); resolves with its result. `transfer`: the
// buffers of the task handed over rather than copied.
export function runJob(job, task, onProgress = () => {}, transfer = []) {
  return new Promise((resolve, reject) => {
    // Made once: a blob of the worker's source each job took the page tens of milliseconds.
    source ??= URL.createObjectURL(new Blob([__WORKER_SOURCE__], { type: 'text/javascript' }));
    const worker = new Worker(source);
    worker.onmessage = ({ data }) => {
      if (data.progress !== undefined) return onProgress(data.progress);
      worker.terminate();
      if (data.error) reject(data.error);
      else resolve(data.result);
    };
    worker.onerror = (event) => {
      worker.terminate();
      event.preventDefault();
      reject(new Error(event.message || 'the worker failed'));
    };
    worker.postMessage({ job, ...task }, transfer);
  });
}
