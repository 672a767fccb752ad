// Jobs run off the page's thread: each in a worker of its own, made from the worker's source the
// build puts in the page (see worker.js).

/* global __WORKER_SOURCE__ */

// One job in a worker of its own (see worker.js); resolves with its result. `transfer`: the
// buffers of the task handed over rather than copied.
export function runJob(job, task, onProgress = () => {}, transfer = []) {
  return new Promise((resolve, reject) => {
    const worker = new Worker(URL.createObjectURL(new Blob([__WORKER_SOURCE__], { type: 'text/javascript' })));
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
